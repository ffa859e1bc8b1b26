// Finding notes in the real program: quick open by part of a Korean name, the vault
// search with its marked snippets opening a note at its match, the reference view
// beside the editor quoting into the open note with tabs kept across a restart, and a
// conflict copy's marks.

import type * as Selenium from 'selenium-webdriver';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { artifactsDir, e2e, type AppUnderTest } from './harness';
import {
  openFromExplorer,
  openVault,
  restart,
  row,
  selenium,
  storageWritten,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key, until } = selenium;

const TOPICS = ['예산', '일정', '독서', '여행', '운동', '요리', '연구', '정원'];

/** A vault of 240 notes in a few folders, with a handful the journeys look for. */
function generatedVault(app: AppUnderTest): void {
  const notes: Record<string, string> = {};
  for (let i = 0; i < 240; i += 1) {
    const topic = TOPICS[i % TOPICS.length]!;
    notes[`${topic}/${topic} 메모 ${i}.md`] = `# ${topic} ${i}\n\n${topic}에 관한 짧은 글 ${i}번.\n`;
  }
  notes['회의/주간 회의록.md'] = '# 주간 회의록\n\n안건과 결정.\n';
  notes['자료/서울 산책.md'] = [
    '# 서울 산책',
    '',
    '첫 줄은 그냥 글.',
    '',
    '## 길',
    '',
    '긴 글 '.repeat(200),
    '',
    '강변을 따라 걷다가 **고즈넉한** 골목을 만났다. A quiet walk along the river.',
    '',
  ].join('\n');
  notes['자료/참고 문헌.md'] = '# 참고 문헌\n\n- 책 한 권\n';
  writeNotes(app.vault, notes);
}

async function ctrlKey(driver: Selenium.WebDriver, key: string, shift = false): Promise<void> {
  const actions = driver.actions().keyDown(Key.CONTROL);
  if (shift) actions.keyDown(Key.SHIFT);
  actions.sendKeys(key);
  if (shift) actions.keyUp(Key.SHIFT);
  await actions.keyUp(Key.CONTROL).perform();
}

async function rowTexts(driver: Selenium.WebDriver, selector: string): Promise<string[]> {
  return (await driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].map((el) => el.textContent);',
    selector,
  )) as string[];
}

/** The reference view's note, as its editor holds it. */
async function referenceText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.executeScript(
    'return document.querySelector("[data-mf-reference] .cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "";',
  )) as string;
}

async function referenceTabs(driver: Selenium.WebDriver): Promise<string[]> {
  return (await driver.executeScript(
    `return [...document.querySelectorAll('[aria-label="참조 탭"] [role="tab"]')]
       .map((tab) => (tab.getAttribute('aria-selected') === 'true' ? '>' : '') + tab.textContent);`,
  )) as string[];
}

/** Keeps a screenshot of the window in the harness's artifacts folder. */
async function keepScreenshot(driver: Selenium.WebDriver, name: string): Promise<void> {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  fs.writeFileSync(path.join(artifactsDir, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

/** The open note as its editor holds it (the reference view has an editor of its own). */
async function editorText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.executeScript(
    'return document.querySelector("[data-mf-editor-column] .cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "";',
  )) as string;
}

/** Waits until the editor holds a note beginning with `start`. */
async function waitForEditor(driver: Selenium.WebDriver, start: string): Promise<void> {
  await waitUntil(`the editor to show ${start}`, async () => ((await editorText(driver)).startsWith(start) ? true : undefined));
}

describe('finding notes', () => {
  e2e('quick open finds a note by two Korean syllables of its name and opens it', async (app) => {
    generatedVault(app);
    await openVault(app);
    const driver = app.driver;
    await ctrlKey(driver, 'o');
    const field = await driver.wait(until.elementLocated(By.css('input[aria-label="노트 찾기"]')), 10_000);
    await field.sendKeys('회의');
    await waitUntil('the note to be listed first', async () => {
      const rows = await rowTexts(driver, '[data-mf-quick-open-list] [data-mf-row="note"]');
      return rows[0] === '주간 회의록회의' ? rows : undefined;
    });
    await keepScreenshot(driver, 'finders-quick-open');
    await field.sendKeys(Key.ENTER);
    await waitForEditor(driver, '# 주간 회의록');
    expect(await driver.findElements(By.css('input[aria-label="노트 찾기"]'))).toHaveLength(0);
  });

  e2e('the vault search lists notes with marked snippets; a click opens the note at the match', async (app) => {
    generatedVault(app);
    await openVault(app);
    const driver = app.driver;
    // The explorer's search button opens it as Ctrl+Shift+F does.
    await driver.findElement(By.css('button[aria-label="서재 본문 검색"]')).click();
    const field = await driver.wait(until.elementLocated(By.css('input[aria-label="서재 본문 검색"]')), 10_000);
    await field.sendKeys('산책');
    const first = await waitUntil('the hits', async () => {
      const hits = await driver.findElements(By.css('[data-mf-hit]'));
      return hits.length > 0 ? hits[0] : undefined;
    });
    expect(await first.getAttribute('data-mf-hit')).toBe('자료/서울 산책.md');
    expect(await Promise.all((await first.findElements(By.css('mark'))).map((mark) => mark.getAttribute('textContent')))).toContain(
      '산책',
    );

    await field.clear();
    await field.sendKeys('"quiet walk"');
    await waitUntil('the English phrase’s hit', async () => {
      const marks = await driver.findElements(By.css('[data-mf-hit] [data-mf-snippet] mark'));
      return marks.length > 0 && (await marks[0]!.getAttribute('textContent')) === 'quiet walk' ? true : undefined;
    });
    expect(await driver.findElement(By.css('[data-mf-hit] [data-mf-snippet]')).getAttribute('textContent')).toContain(
      'A quiet walk along the river.',
    );

    await field.clear();
    await field.sendKeys('"골목을 만났다"');
    const hit = await waitUntil('the Korean phrase’s hit', async () => {
      const hits = await driver.findElements(By.css('[data-mf-hit]'));
      const marks = hits[0] ? await hits[0].findElements(By.css('[data-mf-snippet] mark')) : [];
      return marks.length > 0 && (await marks[0]!.getAttribute('textContent')) === '골목을 만났다' ? hits[0] : undefined;
    });
    await keepScreenshot(driver, 'finders-vault-search');
    await hit!.click();
    await waitForEditor(driver, '# 서울 산책');
    const selected = await waitUntil('the match selected in the open note', async () => {
      const text = (await driver.executeScript(
        'const view = document.querySelector("[data-mf-editor-column] .cm-content")?.cmTile?.root?.view; const r = view?.state.selection.main; return r ? view.state.sliceDoc(r.from, r.to) : null;',
      )) as string | null;
      return text === '골목을 만났다' ? text : undefined;
    });
    expect(selected).toBe('골목을 만났다');
    // The match was scrolled to: the line holding it is on the screen.
    const inView = (await driver.executeScript(`
      const line = [...document.querySelectorAll('[data-mf-editor-column] .cm-content .cm-line')].find((l) => l.textContent.includes('골목을 만났다'));
      if (!line) return false;
      const box = line.getBoundingClientRect();
      const scroller = document.querySelector('[data-mf-editor-column] .cm-scroller').getBoundingClientRect();
      return box.top >= scroller.top && box.bottom <= scroller.bottom;`)) as boolean;
    expect(inView).toBe(true);
  });

  e2e(
    'a second note in the reference view beside the editor, its tabs switched and kept after a restart',
    async (app) => {
      generatedVault(app);
      await openVault(app);
      let driver = app.driver;
      await (await driver.wait(until.elementLocated(row('회의')), 15_000)).click();
      await openFromExplorer(app, '회의/주간 회의록.md');
      await ctrlKey(driver, '\\');
      const plus = await driver.wait(until.elementLocated(By.css('button[aria-label="참조 탭 더하기"]')), 10_000);
      // Without a tab the view shows the open note itself.
      await waitUntil('the open note in the reference view', async () =>
        (await referenceText(driver)).startsWith('# 주간 회의록') ? true : undefined,
      );

      await plus.click();
      const field = await driver.wait(until.elementLocated(By.css('input[aria-label="참조로 열 노트 찾기"]')), 10_000);
      await field.sendKeys('산책', Key.ENTER);
      await waitUntil('the first tab', async () =>
        (await referenceTabs(driver)).join('|') === '>서울 산책' && (await referenceText(driver)).startsWith('# 서울 산책')
          ? true
          : undefined,
      );
      // From quick open with Ctrl+Enter.
      await ctrlKey(driver, 'o');
      const again = await driver.wait(until.elementLocated(By.css('input[aria-label="노트 찾기"]')), 10_000);
      await again.sendKeys('문헌');
      await waitUntil('the note listed', async () =>
        (await rowTexts(driver, '[data-mf-quick-open-list] [data-mf-row="note"]'))[0] === '참고 문헌자료' ? true : undefined,
      );
      await again.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
      await waitUntil('the second tab shown', async () =>
        (await referenceTabs(driver)).join('|') === '서울 산책|>참고 문헌' && (await referenceText(driver)).startsWith('# 참고 문헌')
          ? true
          : undefined,
      );
      // The editor still holds the note being written.
      expect(await editorText(driver)).toBe('# 주간 회의록\n\n안건과 결정.\n');

      await driver.findElement(By.xpath('//*[@aria-label="참조 탭"]//button[@role="tab"][normalize-space(.)="서울 산책"]')).click();
      await waitUntil('the first tab again', async () =>
        (await referenceTabs(driver)).join('|') === '>서울 산책|참고 문헌' && (await referenceText(driver)).startsWith('# 서울 산책')
          ? true
          : undefined,
      );
      await keepScreenshot(driver, 'finders-reference');
      // Its selection quoted into the note being written, with a link back under its heading.
      await driver.executeScript(`
        const view = document.querySelector('[data-mf-reference] .cm-content').cmTile.root.view;
        const from = view.state.doc.toString().indexOf('고즈넉한');
        view.dispatch({ selection: { anchor: from, head: from + '고즈넉한'.length } });`);
      await driver.findElement(By.xpath('//*[@data-mf-reference]//button[normalize-space(.)="인용"]')).click();
      await waitUntil('the quote in the open note', async () =>
        (await editorText(driver)).startsWith('> 고즈넉한\n> — [[서울 산책#길]]\n\n') ? true : undefined,
      );
      const layout = await driver.findElement(By.css('[data-mf-reference]')).getRect();
      const editor = await driver.findElement(By.css('[data-mf-editor-column]')).getRect();
      expect(layout.x + layout.width).toBeLessThanOrEqual(editor.x + 1);

      const quoted = '> 고즈넉한\n> — [[서울 산책#길]]\n\n# 주간 회의록\n\n안건과 결정.\n';
      await waitForDisk(app.vault, '회의/주간 회의록.md', quoted);
      await storageWritten();
      driver = await restart(app, driver);
      try {
        await waitForEditor(driver, quoted);
        await waitUntil('the tabs after the restart', async () =>
          (await referenceTabs(driver)).join('|') === '>서울 산책|참고 문헌' && (await referenceText(driver)).startsWith('# 서울 산책')
            ? true
            : undefined,
        );
      } finally {
        await driver.quit().catch(() => undefined);
      }
    },
    150_000,
  );

  e2e('a conflict copy of the open note shows its badge and lays the copy beside it', async (app) => {
    writeNotes(app.vault, { '노트.md': '# 노트\n\n여기 글.\n', '노트 (폰).md': '# 노트\n\n폰에서 고친 글.\n' });
    await openVault(app);
    const driver = app.driver;
    const badge = await driver.wait(until.elementLocated(By.css(`[data-tree-path="노트 (폰).md"] span[title]`)), 10_000);
    expect(await badge.getAttribute('textContent')).toBe('충돌 사본 (폰)');
    await openFromExplorer(app, '노트.md');
    const bar = await driver.wait(until.elementLocated(By.css('[data-mf-conflict-bar]')), 10_000);
    expect(await bar.getAttribute('textContent')).toContain('이 노트의 충돌 사본이 1개 있습니다.');
    await bar.findElement(By.css('button')).click();
    await waitUntil('the copy beside the note', async () =>
      (await referenceTabs(driver)).join('|') === '>노트 (폰)' && (await referenceText(driver)).includes('폰에서 고친 글.')
        ? true
        : undefined,
    );
  });
});
