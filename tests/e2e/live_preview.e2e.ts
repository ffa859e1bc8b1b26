// The live preview in the real program: a note shows its heading, wikilink, task and
// image rendered, with the source back on the cursor's line; a checkbox click reaches
// the file; Ctrl-click follows a wikilink and back returns; "[[" completes a link; an
// input-method composition inside a rendered line keeps every syllable once.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { e2e, type AppUnderTest } from './harness';
import {
  openFromExplorer,
  openVault,
  readNote,
  row,
  selenium,
  shownLines,
  sleep,
  waitForDisk,
  waitForOpenNote,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key } = selenium;
const here = path.dirname(fileURLToPath(import.meta.url));

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const NOTE = ['# 제목', '', '[[다른 노트]] 보기', '', '- [ ] 할 일', '', '![[그림.png]]', ''].join('\n');

async function openNoteVault(app: AppUnderTest, extra: Record<string, string> = {}): Promise<void> {
  writeNotes(app.vault, { '노트.md': NOTE, '다른 노트.md': '# 다른\n\n돌아가기\n', '그림.png': PNG, ...extra });
  await openVault(app);
  await openFromExplorer(app, '노트.md');
}

const css = (selector: string) => By.css(`.cm-content ${selector}`);

async function ctrlClick(app: AppUnderTest, selector: string): Promise<void> {
  const element = await app.driver.findElement(css(selector));
  await app.driver.actions().keyDown(Key.CONTROL).click(element).keyUp(Key.CONTROL).perform();
}

describe('live preview', () => {
  e2e('a note shows its heading, wikilink, task and image rendered; the cursor brings "# " back; a click checks the task on disk', async (app) => {
    await openNoteVault(app);
    const driver = app.driver;
    const lines = await shownLines(driver);
    expect(lines.slice(0, 5)).toEqual(['제목', '', '다른 노트 보기', '', ' 할 일']);
    expect(await driver.findElement(css('.cm-line:first-child')).getAttribute('class')).toContain('mf-h1');
    expect(await driver.findElement(css('.mf-wikilink')).getText()).toBe('다른 노트');
    expect(await driver.findElement(css('.mf-checkbox')).getAttribute('aria-checked')).toBe('false');
    // The embed is replaced by the image widget; its picture comes only from the core.
    expect(lines[6]).not.toContain('![[');
    expect(await driver.findElements(css('.mf-image, .mf-image-missing'))).toHaveLength(1);

    await driver.findElement(css('.cm-line.mf-h1')).click();
    await waitUntil('the heading line to show its "# "', async () =>
      (await shownLines(driver))[0] === '# 제목' ? true : undefined,
    );
    expect((await shownLines(driver))[2]).toBe('다른 노트 보기');

    await driver.findElement(css('.mf-checkbox')).click();
    await waitForDisk(app.vault, '노트.md', NOTE.replace('- [ ]', '- [x]'));
    expect(await driver.findElement(css('.mf-checkbox')).getAttribute('aria-checked')).toBe('true');
  });

  e2e('Ctrl-click on "[[다른 노트]]" opens that note, a plain click does not, and back returns', async (app) => {
    await openNoteVault(app);
    const driver = app.driver;
    await driver.findElement(css('.mf-wikilink')).click();
    await sleep(500);
    expect(await driver.findElement(row('노트.md')).getAttribute('aria-current')).toBe('page');

    await ctrlClick(app, '.mf-wikilink');
    await waitForOpenNote(driver, '다른 노트.md');
    // The editor keeps the focus, so the cursor at the start shows the heading's "# ".
    await waitUntil('the other note to show', async () => ((await shownLines(driver))[0]?.endsWith('다른') ? true : undefined));

    await driver.findElement(By.css('button[aria-label="뒤로 이동"]')).click();
    await waitForOpenNote(driver, '노트.md');
    await waitUntil('the first note to show again', async () =>
      (await shownLines(driver))[0]?.endsWith('제목') ? true : undefined,
    );
  });

  e2e('"[[" and a few letters offer the note; Enter inserts a link that opens it', async (app) => {
    await openNoteVault(app);
    const driver = app.driver;
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('[[다른').perform();
    const option = await waitUntil('the completion to offer the note', async () => {
      const found = await driver.findElements(By.css('.cm-tooltip-autocomplete li'));
      const texts = await Promise.all(found.map((li) => li.getText()));
      return texts.includes('다른 노트') ? texts : undefined;
    });
    expect(option[0]).toBe('다른 노트');
    await sleep(200);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitForDisk(app.vault, '노트.md', `${NOTE}[[다른 노트]]`);

    await ctrlClick(app, '.cm-line:last-child .mf-wikilink');
    await waitForOpenNote(driver, '다른 노트.md');
  });

  e2e('an input-method composition inside a rendered line keeps each syllable once, without a rebuild', async (app) => {
    writeNotes(app.vault, { '조합.md': '**굵게** 문장 끝말\n\n다음 줄\n' });
    await openVault(app);
    await openFromExplorer(app, '조합.md');
    const driver = app.driver;
    // Into "끝말", between its two syllables: the bold word's markers stay hidden.
    await driver.findElement(By.css('.cm-content .cm-line:nth-child(3)')).click();
    await driver.actions().sendKeys(Key.ARROW_UP, Key.ARROW_UP, Key.END, Key.ARROW_LEFT).perform();
    await waitUntil('the cursor in the rendered line', async () =>
      (await shownLines(driver))[0] === '굵게 문장 끝말' ? true : undefined,
    );

    await driver.executeScript(fs.readFileSync(path.join(here, 'composition.js'), 'utf8'));
    const counts = (await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; window.__composeHangul().then(done, (e) => done({ error: String(e) }));',
    )) as { during?: number; after?: number; error?: string };
    expect(counts.error).toBeUndefined();
    expect(counts.during).toBe(0);
    expect(counts.after).toBeGreaterThan(0);
    await waitForDisk(app.vault, '조합.md', '**굵게** 문장 끝한글말\n\n다음 줄\n');
    expect((await shownLines(driver))[0]).toBe('굵게 문장 끝한글말');
    expect(readNote(app.vault, '조합.md')).toBe('**굵게** 문장 끝한글말\n\n다음 줄\n');
  });
});
