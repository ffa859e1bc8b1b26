// The tool row in the real program: the font size set in the view settings is kept over
// a restart; reading mode takes no typing and editing mode takes it again; typewriter
// mode keeps the line being written in the middle of the window; a selection of the
// reference view quoted with its source line lands in the note and its file.

import type * as Selenium from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';
import {
  editorText,
  openFromExplorer,
  openVault,
  restart,
  selenium,
  storageWritten,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key, until } = selenium;

const button = (label: string) => By.css(`button[aria-label="${label}"]`);

async function openNote(app: AppUnderTest, name: string, text: string): Promise<void> {
  writeNotes(app.vault, { [name]: text });
  await openVault(app);
  await openFromExplorer(app, name);
}

const contentFontSize = async (driver: Selenium.WebDriver) =>
  (await driver.executeScript('return getComputedStyle(document.querySelector(".cm-content")).fontSize;')) as string;

const popoverValues = async (driver: Selenium.WebDriver) => {
  const dialog = await driver.findElement(By.css('[role="dialog"][aria-label="보기 설정"]'));
  return Promise.all((await dialog.findElements(By.css('.tabular-nums'))).map((value) => value.getText()));
};

/** Where the cursor line stands in the editor's visible height, 0 at the top and 1 at the bottom. */
const cursorPlace = async (driver: Selenium.WebDriver) =>
  (await driver.executeScript(`
    const view = document.querySelector(".cm-content").cmTile.root.view;
    const box = view.scrollDOM.getBoundingClientRect();
    const at = view.coordsAtPos(view.state.selection.main.head);
    return (at.top - box.top) / view.scrollDOM.clientHeight;
  `)) as number;

describe('the editor tool row', () => {
  e2e('the font size set in the view settings is kept after a restart', async (app) => {
    await openNote(app, '글.md', '# 제목\n\n본문\n');
    let driver = app.driver;
    expect(await contentFontSize(driver)).toBe('17.5px');
    await driver.findElement(button('보기 설정')).click();
    expect(await popoverValues(driver)).toEqual(['17.5px', '760px', '40px']);
    await driver.findElement(button('글자 크기 늘리기')).click();
    await driver.findElement(button('글자 크기 늘리기')).click();
    expect((await popoverValues(driver))[0]).toBe('18.5px');
    expect(await contentFontSize(driver)).toBe('18.5px');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil('the popover to close', async () =>
      (await driver.findElements(By.css('[role="dialog"][aria-label="보기 설정"]'))).length === 0 ? true : undefined,
    );

    await storageWritten();
    driver = await restart(app, driver);
    try {
      await waitUntil('the vault to reopen', async () =>
        (await driver.findElements(By.css('nav[aria-label="탐색기"] [data-tree-path="글.md"]'))).length > 0 ? true : undefined,
      );
      if ((await driver.findElements(button('보기 설정'))).length === 0) {
        await driver.findElement(By.css('nav[aria-label="탐색기"] [data-tree-path="글.md"]')).click();
      }
      await driver.wait(selenium.until.elementLocated(button('보기 설정')), 15_000);
      expect(await contentFontSize(driver)).toBe('18.5px');
      await driver.findElement(button('보기 설정')).click();
      expect((await popoverValues(driver))[0]).toBe('18.5px');
    } finally {
      await driver.quit().catch(() => undefined);
    }
  });

  e2e('reading mode takes no typing; the mode switch and Ctrl+E bring editing back', async (app) => {
    await openNote(app, '모드.md', '# 제목\n\n본문\n');
    const driver = app.driver;
    const pressed = async () =>
      Promise.all(
        ['읽기', '편집', '원문'].map(async (label) => (await driver.findElement(button(label)).getAttribute('aria-pressed')) === 'true'),
      );
    expect(await pressed()).toEqual([false, true, false]);
    await driver.findElement(button('읽기')).click();
    await waitUntil('the editor to be in reading mode', async () =>
      (await driver.findElements(By.css('.cm-editor.mf-reading .cm-content[contenteditable="false"]'))).length === 1 ? true : undefined,
    );
    expect(await pressed()).toEqual([true, false, false]);
    await driver.findElement(By.css('.cm-content .cm-line:last-child')).click();
    await driver.actions().sendKeys('읽기 중').perform();
    expect(await editorText(driver)).toBe('# 제목\n\n본문\n');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
    await waitUntil('editing mode', async () =>
      (await driver.findElements(By.css('.cm-editor.mf-reading'))).length === 0 ? true : undefined,
    );
    expect(await pressed()).toEqual([false, true, false]);
    await driver.findElement(By.css('.cm-content .cm-line:last-child')).click();
    await driver.actions().sendKeys('편집 중').perform();
    await waitForDisk(app.vault, '모드.md', '# 제목\n\n본문\n편집 중');

    await driver.findElement(button('원문')).click();
    await waitUntil('the source shown', async () =>
      (await driver.findElements(By.css('.cm-editor.mf-plain'))).length === 1 ? true : undefined,
    );
    expect(await driver.findElement(By.css('.cm-content .cm-line')).getText()).toBe('# 제목');
    await driver.findElement(button('읽기')).click();
    await driver.findElement(button('편집')).click();
    expect(await pressed()).toEqual([false, true, false]);
  });

  e2e('typewriter mode keeps the line being written in the middle of the window', async (app) => {
    const lines = Array.from({ length: 120 }, (_, i) => `${i + 1}번째 줄`);
    await openNote(app, '긴 글.md', `${lines.join('\n')}\n`);
    const driver = app.driver;
    const writeLines = async (count: number) => {
      for (let i = 0; i < count; i += 1) await driver.actions().sendKeys(Key.END, Key.ENTER, `새 줄 ${i}`).perform();
    };

    const press = async (key: string, times: number) => {
      for (let i = 0; i < times; i += 1) await driver.actions().sendKeys(key).perform();
    };

    // Without it the arrow keys take the cursor down to the bottom edge.
    await driver.findElement(By.css('.cm-content .cm-line')).click();
    await press(Key.ARROW_DOWN, 40);
    expect(await cursorPlace(driver)).toBeGreaterThan(0.85);

    await driver.findElement(button('보기 설정')).click();
    await driver.findElement(By.css('[role="dialog"][aria-label="보기 설정"] input[type="checkbox"]')).click();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil('the editor to be in typewriter mode', async () =>
      (await driver.findElements(By.css('.cm-editor.mf-typewriter'))).length === 1 ? true : undefined,
    );
    await driver.executeScript('document.querySelector(".cm-content").cmTile.root.view.focus();');
    // A third of the height stays below the cursor while moving down and writing.
    await press(Key.ARROW_DOWN, 20);
    const down = await cursorPlace(driver);
    await writeLines(10);
    const writing = await cursorPlace(driver);
    // And a third above it moving up.
    await press(Key.ARROW_UP, 40);
    const up = await cursorPlace(driver);
    const third = (place: number) => (place < 0.25 ? 'top' : place < 0.42 ? 'upper middle' : place < 0.58 ? 'middle' : place < 0.72 ? 'lower middle' : 'bottom');
    expect([down, writing, up].map(third)).toEqual(['lower middle', 'lower middle', 'upper middle']);
  });

  e2e('a selection quoted from the reference view with its source line replaces the selection and reaches the file', async (app) => {
    // A note saved with CRLF, its heading holding a "|" that would end the link early.
    writeNotes(app.vault, {
      '정리.md': '첫 줄\n\n바꿀 부분\n\n끝\n',
      '책.md': '# 책\r\n\r\n## 2장 | 요약\r\n\r\n가져온 첫 줄\r\n\r\n셋째 줄\r\n\r\n넷째 줄\r\n',
    });
    await openVault(app);
    await openFromExplorer(app, '정리.md');
    const driver = app.driver;
    await driver.actions().keyDown(Key.CONTROL).sendKeys('\\').keyUp(Key.CONTROL).perform();
    await (await driver.wait(until.elementLocated(button('참조 탭 더하기')), 10_000)).click();
    const field = await driver.wait(until.elementLocated(By.css('input[aria-label="참조로 열 노트 찾기"]')), 10_000);
    await field.sendKeys('책', Key.ENTER);
    const reference = '[data-mf-reference] .cm-content';
    await waitUntil('the book in the reference view', async () =>
      (await driver.executeScript(`return document.querySelector('${reference}')?.cmTile?.root?.view?.state.doc.toString() ?? '';`)) ===
      '# 책\n\n## 2장 | 요약\n\n가져온 첫 줄\n\n셋째 줄\n\n넷째 줄\n'
        ? true
        : undefined,
    );

    await driver.findElement(By.css('[data-mf-editor-column] .cm-content .cm-line:nth-child(3)')).click();
    await driver.actions().sendKeys(Key.HOME).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).perform();
    // Three lines of the book, the blank one among them, selected and quoted with its key.
    await driver.findElement(By.css(reference)).click();
    await driver.executeScript(`
      const view = document.querySelector('${reference}').cmTile.root.view;
      const from = view.state.doc.toString().indexOf('가져온 첫 줄');
      view.dispatch({ selection: { anchor: from, head: from + '가져온 첫 줄\\n\\n셋째 줄'.length } });`);
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('e').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    const quoted = '첫 줄\n\n> 가져온 첫 줄\n>\n> 셋째 줄\n> — [[책#2장 요약]]\n\n\n\n끝\n';
    const noteText = async () =>
      (await driver.executeScript(
        'return document.querySelector("[data-mf-editor-column] .cm-content").cmTile.root.view.state.doc.toString();',
      )) as string;
    await waitUntil('the quote in the note', async () => ((await noteText()) === quoted ? true : undefined));
    // The cursor stands after the quote in the note being written.
    await driver.actions().sendKeys('이어서').perform();
    await waitForDisk(app.vault, '정리.md', quoted.replace('\n\n\n\n끝', '\n\n이어서\n\n끝'));
  });
});
