// Writing in the real program: Ctrl+B on a selected Korean word, and a numbered list
// continued with Enter and renumbered when an item is taken out.

import { e2e, type AppUnderTest } from './harness';
import { editorText, openFromExplorer, openVault, selenium, sleep, typeAtEnd, waitForDisk, waitUntil, writeNotes, readNote } from './page';

const { By, Key } = selenium;

async function openNote(app: AppUnderTest, name: string, text: string): Promise<void> {
  writeNotes(app.vault, { [name]: text });
  await openVault(app);
  await openFromExplorer(app, name);
}

describe('writing', () => {
  e2e('a Korean word selected with the keyboard and Ctrl+B turns bold in the view and on disk', async (app) => {
    await openNote(app, '굵게.md', '오늘은 좋은 날\n');
    const driver = app.driver;
    await driver.findElement(By.css('.cm-content .cm-line')).click();
    await driver
      .actions()
      .sendKeys(Key.END)
      .keyDown(Key.CONTROL)
      .keyDown(Key.SHIFT)
      .sendKeys(Key.ARROW_LEFT)
      .keyUp(Key.SHIFT)
      .sendKeys('b')
      .keyUp(Key.CONTROL)
      .perform();
    await waitForDisk(app.vault, '굵게.md', '오늘은 좋은 **날**\n');
    // The word stays selected, and the view shows it bold rather than as the browser's own markup.
    const selected = (await driver.executeScript(
      'const v = document.querySelector(".cm-content").cmTile.root.view; const s = v.state.selection.main; return v.state.sliceDoc(s.from, s.to);',
    )) as string;
    expect(selected).toBe('날');
    expect(await driver.findElements(By.css('.cm-content b, .cm-content strong'))).toHaveLength(0);
    // The first ArrowDown only ends the selection; the second leaves the line, and its markers hide.
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
    await waitUntil('the word shown bold without its markers', async () => {
      const bold = await driver.findElements(By.css('.cm-content .mf-strong'));
      for (const element of bold) if ((await element.getAttribute('textContent')) === '날') return true;
      return undefined;
    });
  });

  e2e('Enter continues a numbered list; an item emptied and ended with Enter renumbers the rest', async (app) => {
    await openNote(app, '목록.md', '');
    const driver = app.driver;
    await typeAtEnd(driver, '1. 하나', Key.ENTER, '둘', Key.ENTER, '셋', Key.ENTER, '넷');
    await waitForDisk(app.vault, '목록.md', '1. 하나\n2. 둘\n3. 셋\n4. 넷');
    // Take "셋" out: empty its item, Enter ends it there, Backspace joins the list again.
    await driver
      .actions()
      .sendKeys(Key.ARROW_UP, Key.END)
      .keyDown(Key.SHIFT)
      .sendKeys(Key.ARROW_LEFT)
      .keyUp(Key.SHIFT)
      .sendKeys(Key.BACK_SPACE)
      .perform();
    await waitUntil('the item emptied', async () =>
      (await editorText(driver)) === '1. 하나\n2. 둘\n3. \n4. 넷' ? true : undefined,
    );
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitUntil('the rest renumbered', async () =>
      (await editorText(driver)) === '1. 하나\n2. 둘\n\n3. 넷' ? true : undefined,
    );
    await driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await waitForDisk(app.vault, '목록.md', '1. 하나\n2. 둘\n3. 넷');
    await sleep(300);
    expect(readNote(app.vault, '목록.md')).toBe('1. 하나\n2. 둘\n3. 넷');
  });

  e2e('ArrowUp and ArrowDown land on the row next to the line left behind, at the same column', async (app) => {
    const long = '긴 문단의 문장이 여러 줄에 걸쳐 이어진다. '.repeat(12).trim();
    const heading = '# 아주 긴 제목이 여러 줄로 접힌다 '.repeat(6).trim();
    await openNote(app, '이동.md', `${long}\n짧은 줄입니다\n\n## 제목 줄\n${heading}\n아래 줄\n`);
    const driver = app.driver;
    await driver.findElement(By.xpath('//div[contains(@class,"cm-line")][normalize-space(.)="짧은 줄입니다"]')).click();
    await driver.actions().sendKeys(Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT).perform();
    // Where the cursor is: its line, column, and whether it sits on the line's first or last row.
    const where = async () =>
      (await driver.executeScript(`
        const v = document.querySelector(".cm-content").cmTile.root.view;
        const s = v.state.selection.main, line = v.state.doc.lineAt(s.head);
        const top = (pos, side) => Math.round(v.coordsAtPos(pos, side).top);
        const at = top(s.head, s.assoc || 1);
        return { line: line.number, col: s.head - line.from, first: at === top(line.from, 1), last: at === top(line.to, -1),
          anchor: s.anchor, multi: top(line.from, 1) !== top(line.to, -1) };
      `)) as { line: number; col: number; first: boolean; last: boolean; anchor: number; multi: boolean };
    const settled = (what: string, check: (w: Awaited<ReturnType<typeof where>>) => boolean) =>
      waitUntil(what, async () => {
        const w = await where();
        return check(w) ? w : undefined;
      });
    expect(await where()).toMatchObject({ line: 2, col: 2 });
    await driver.actions().sendKeys(Key.ARROW_UP).perform();
    const up = await settled('the paragraph\'s last row', (w) => w.line === 1 && w.last);
    expect(up.multi).toBe(true);
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await settled('the short line again, at its column', (w) => w.line === 2 && w.col === 2);
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
    await settled('the heading\'s first row', (w) => w.line === 4 && w.first);
    // With Shift the same moves extend the selection from where it started.
    const start = (await where()).anchor;
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_UP, Key.ARROW_UP, Key.ARROW_UP).keyUp(Key.SHIFT).perform();
    const extended = await settled('the selection to reach the paragraph\'s last row', (w) => w.line === 1 && w.last);
    expect(extended.anchor).toBe(start);
    // Into a wrapped heading with space above and below it, from either side.
    await driver.findElement(By.xpath('//div[contains(@class,"cm-line")][normalize-space(.)="아래 줄"]')).click();
    await driver.actions().sendKeys(Key.HOME, Key.ARROW_RIGHT, Key.ARROW_UP).perform();
    const intoHeading = await settled('the wrapped heading\'s last row', (w) => w.line === 5 && w.last);
    expect(intoHeading.multi).toBe(true);
    await driver.findElement(By.xpath('//div[contains(@class,"cm-line")][normalize-space(.)="제목 줄"]')).click();
    await driver.actions().sendKeys(Key.END, Key.ARROW_DOWN).perform();
    await settled('the wrapped heading\'s first row', (w) => w.line === 5 && w.first);
  });
});
