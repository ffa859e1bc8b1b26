// Rich blocks in the real program: a note's front matter shows as a card, a table as a
// table and TeX typeset; a cell edited with Korean typing and Tab reaches the Markdown
// source and the file; a table inserted through "/표" and the size picker; inline math
// showing its source under the cursor; an input-method composition inside a cell keeps
// every syllable.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { e2e, type AppUnderTest } from './harness';
import { editorText, openFromExplorer, openVault, readNote, selenium, shownLines, sleep, waitForDisk, waitUntil, writeNotes } from './page';

const { By, Key } = selenium;
const here = path.dirname(fileURLToPath(import.meta.url));

const TABLE = ['| 이름 | 값 | 비고 |', '| --- | :-: | --- |', '| 가 | 1 | 첫째 |', '| 나 | 2 | 둘째 |'].join('\n');
const NOTE = [
  '---',
  'tags: [일기, 생각]',
  'date: 2024-05-01',
  '---',
  '',
  '# 제목',
  '',
  TABLE,
  '',
  '넓이는 $x^2$ 이다.',
  '',
  '$$',
  '\\int_0^1 x\\,dx = \\frac{1}{2}',
  '$$',
  '',
  '끝',
  '',
].join('\n');

const css = (selector: string) => By.css(`.cm-content ${selector}`);
const cell = (row: number, col: number) => css(`.mf-block-table [data-row="${row}"][data-col="${col}"]`);

async function openNote(app: AppUnderTest, name: string, text: string): Promise<void> {
  writeNotes(app.vault, { [name]: text });
  await openVault(app);
  await openFromExplorer(app, name);
}

/** The text of an element as the page shows it. */
const shown = async (app: AppUnderTest, selector: string): Promise<string[]> =>
  Promise.all((await app.driver.findElements(css(selector))).map(async (e) => (await e.getAttribute('textContent')) ?? ''));

describe('rich blocks', () => {
  e2e('a note with front matter, a 3×3 table and math shows a card, a table and typeset formulas', async (app) => {
    await openNote(app, '블록.md', NOTE);
    const driver = app.driver;
    expect(await shown(app, '.mf-frontmatter-card .mf-prop-key-text')).toEqual(['tags', 'date']);
    expect(await shown(app, '.mf-frontmatter-card .mf-prop-tag')).toEqual(['일기', '생각']);
    // The table becomes a widget once the parse reaches it, which a loaded machine can delay.
    await waitUntil('the table rendered', async () =>
      (await driver.findElements(css('.mf-block-table th'))).length > 0 ? true : undefined,
    );
    expect(await shown(app, '.mf-block-table th')).toEqual(['이름', '값', '비고']);
    expect(await shown(app, '.mf-block-table td')).toEqual(['가', '1', '첫째', '나', '2', '둘째']);
    expect(await driver.findElement(cell(1, 1)).getCssValue('text-align')).toBe('center');
    // The math library arrives on the first formula; both formulas are then typeset.
    await waitUntil('the formulas typeset', async () =>
      (await driver.findElements(css('.mf-math .katex'))).length === 2 ? true : undefined,
    );
    expect(await driver.findElements(css('.mf-math-block .katex-display'))).toHaveLength(1);
    expect(await driver.findElements(css('.mf-math-pending'))).toHaveLength(0);
    // The source stays as it was written.
    expect(await editorText(driver)).toBe(NOTE);
  });

  e2e('a click into a cell, Korean typing and Tab write the cell into the source and the file', async (app) => {
    await openNote(app, '표.md', `${TABLE}\n\n아래\n`);
    const driver = app.driver;
    await driver.findElement(cell(2, 2)).click();
    await waitUntil('the cell to be edited', async () =>
      (await driver.findElements(css('td.mf-cell-editing[data-row="2"][data-col="2"]'))).length === 1 ? true : undefined,
    );
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('한글 입력', Key.TAB).perform();
    const typed = TABLE.replace('| 나 | 2 | 둘째 |', '| 나 | 2 | 한글 입력 |');
    const written = `${typed}\n|     |     |     |\n\n아래\n`;
    await waitUntil('the source to hold the cell', async () => ((await editorText(driver)) === written ? true : undefined));
    // Tab in the last cell added a row and edits its first cell.
    expect(await driver.findElements(css('td.mf-cell-editing[data-row="3"][data-col="0"]'))).toHaveLength(1);
    await driver.actions().sendKeys('셋', Key.ESCAPE).perform();
    const final = `${typed}\n| 셋 |     |     |\n\n아래\n`;
    await waitForDisk(app.vault, '표.md', final);
    expect(await shown(app, '.mf-block-table td[data-row="2"]')).toEqual(['나', '2', '한글 입력']);
  });

  e2e('typing at the end of a note that ends with a table writes a paragraph below it', async (app) => {
    await openNote(app, '끝 표.md', `앞\n\n${TABLE}\n`);
    const driver = app.driver;
    await driver.findElement(css('.cm-line')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('끝에 씀').perform();
    await waitForDisk(app.vault, '끝 표.md', `앞\n\n${TABLE}\n\n끝에 씀`);
    expect(await shown(app, '.mf-block-table td')).toEqual(['가', '1', '첫째', '나', '2', '둘째']);
  });

  e2e('"/표" typed on an empty line and its menu entry open the size picker; a 2×2 table lands there', async (app) => {
    await openNote(app, '새 표.md', '위\n\n아래\n');
    const driver = app.driver;
    await driver.findElement(css('.cm-line:nth-child(2)')).click();
    await driver.actions().sendKeys('/표').perform();
    await waitUntil('the slash menu to offer "표" first', async () => {
      const chosen = await driver.findElements(By.css('.cm-tooltip-autocomplete li[aria-selected="true"] .cm-completionLabel'));
      return chosen[0] && (await chosen[0].getText()) === '표' ? true : undefined;
    });
    // The list takes no key in its first moments, so that a fast Enter is not taken for a choice.
    await sleep(150);
    await driver.actions().sendKeys(Key.ENTER).perform();
    const picker = await driver.findElement(By.css('.mf-table-picker[role="dialog"][aria-label="표 크기"]'));
    expect(await picker.findElement(By.css('.mf-table-picker-label')).getText()).toBe('3열 × 3줄');
    const target = await picker.findElement(By.css('[data-cols="2"][data-rows="2"]'));
    await driver.actions().move({ origin: target }).perform();
    await waitUntil('the picker to show 2 × 2', async () =>
      (await picker.findElement(By.css('.mf-table-picker-label')).getText()) === '2열 × 2줄' ? true : undefined,
    );
    await driver.actions().click(target).perform();
    await waitUntil('the cell to be edited', async () =>
      (await driver.findElements(css('th.mf-cell-editing[data-row="0"][data-col="0"]'))).length === 1 ? true : undefined,
    );
    await driver.actions().sendKeys('머리', Key.TAB, '둘', Key.ESCAPE).perform();
    await waitForDisk(app.vault, '새 표.md', '위\n\n| 머리 | 둘 |\n| --- | --- |\n|     |     |\n\n아래\n');
    expect(await driver.findElements(By.css('.mf-table-picker'))).toHaveLength(0);
  });

  e2e('"$x^2$" is typeset, and shows its source while the cursor is on it', async (app) => {
    await openNote(app, '수식.md', '넓이는 $x^2$ 이다.\n\n다음 줄\n');
    const driver = app.driver;
    await waitUntil('the formula typeset', async () => ((await driver.findElements(css('.mf-math .katex'))).length === 1 ? true : undefined));
    expect((await shownLines(driver))[0]).not.toContain('$');
    await driver.findElement(css('.mf-math')).click();
    await waitUntil('the source under the cursor', async () =>
      (await shownLines(driver))[0] === '넓이는 $x^2$ 이다.' ? true : undefined,
    );
    expect(await shown(app, '.mf-math-source')).toEqual(['x^2']);
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
    await waitUntil('the formula typeset again', async () => ((await driver.findElements(css('.mf-math .katex'))).length === 1 ? true : undefined));
  });

  e2e('an input-method composition inside a cell keeps every syllable once', async (app) => {
    await openNote(app, '조합 표.md', '| 머리 |\n| --- |\n| 끝 |\n');
    const driver = app.driver;
    await driver.findElement(cell(1, 0)).click();
    await waitUntil('the cell to be edited', async () =>
      (await driver.findElements(css('td.mf-cell-editing'))).length === 1 ? true : undefined,
    );
    await driver.actions().sendKeys(Key.END).perform();
    await driver.executeScript(fs.readFileSync(path.join(here, 'composition.js'), 'utf8'));
    const counts = (await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; window.__composeHangul().then(done, (e) => done({ error: String(e) }));',
    )) as { error?: string };
    expect(counts.error).toBeUndefined();
    // Nothing reached the source while the syllables were being composed.
    expect(await editorText(driver)).toBe('| 머리 |\n| --- |\n| 끝 |\n');
    await driver.actions().sendKeys(' 더', Key.ENTER).perform();
    await waitForDisk(app.vault, '조합 표.md', '| 머리 |\n| --- |\n| 끝한글 더 |\n');
    await sleep(300);
    expect(readNote(app.vault, '조합 표.md')).toBe('| 머리 |\n| --- |\n| 끝한글 더 |\n');
  });
});
