// Printing in the real program: the print dialog (answered by the test seam) gets the open
// note's unsaved text rendered to HTML in the print element, with no script in it, and a
// PDF of it is written; a cancelled print leaves the page as it was.

import * as fs from 'node:fs';
import { e2e, type AppUnderTest } from './harness';
import { openFromExplorer, openVault, selenium, typeAtEnd, waitUntil, writeNotes } from './page';

const { By, Key } = selenium;

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

const NOTE = [
  '# 인쇄할 노트',
  '',
  '본문 **굵게** [[다른 노트|별칭]] #태그 ![[그림.png|40]] ![[없는 그림.png]]',
  '',
  '<script>window.__printedScript = 1</script>',
  '',
  '| 열 | `값` |',
  '|:--|--:|',
  '| a | `x\\|y` |',
  '',
  '마지막 줄',
  '',
].join('\n');

/** The print element's content in the page as it was printed. */
function printRoot(html: string): string {
  const start = html.indexOf('<div id="mf-print-root">');
  expect(start).toBeGreaterThan(0);
  const end = html.lastIndexOf('</body>');
  return html.slice(start, end);
}

async function pageState(app: AppUnderTest): Promise<{ title: string; root: string | null }> {
  return (await app.driver.executeScript(
    'return { title: document.title, root: document.getElementById("mf-print-root")?.innerHTML ?? null };',
  )) as { title: string; root: string | null };
}

describe('printing', () => {
  e2e('the open note prints from its rendered HTML, unsaved text included and no script; a cancel changes nothing', async (app) => {
    writeNotes(app.vault, { '인쇄.md': NOTE, '그림.png': PNG });
    await openVault(app);
    await openFromExplorer(app, '인쇄.md');
    const driver = app.driver;
    const before = await pageState(app);
    await typeAtEnd(driver, '저장 전에 적은 줄');

    app.answerPrint('print');
    await driver.findElement(By.css('button[aria-label="인쇄"]')).click();
    await waitUntil('the print to be done', async () => {
      const state = await pageState(app);
      return app.printRequests().length === 1 && state.root === '' && state.title === before.title ? true : undefined;
    });
    expect(app.printRequests()).toEqual([{ op: 'print', title: '인쇄' }]);

    const { html, pdf } = app.printed();
    const printed = printRoot(html ?? '');
    expect(printed).toContain('<h1>인쇄할 노트</h1>');
    expect(printed).not.toContain('mf-print-title');
    expect(printed).toContain(
      '<p>본문 <strong>굵게</strong> <span class="mf-print-wikilink">별칭</span> <span class="mf-print-tag">#태그</span> ' +
        `<img src="data:image/png;base64,${PNG.toString('base64')}" alt="그림.png" width="40"> ` +
        '<span class="mf-print-missing">[없는 그림.png]</span></p>',
    );
    expect(printed).toContain('<p>&lt;script&gt;window.__printedScript = 1&lt;/script&gt;</p>');
    expect(printed).toContain('<th style="text-align:right"><code>값</code></th>');
    expect(printed).toContain('<td style="text-align:right"><code>x|y</code></td>');
    expect(printed).toContain('<p>마지막 줄<br>\n저장 전에 적은 줄</p>');
    expect(printed).not.toMatch(/<script/i);
    expect(html?.slice(html.indexOf('<body'))).not.toMatch(/<script/i);
    expect(await driver.executeScript('return window.__printedScript ?? null')).toBeNull();
    expect(fs.readFileSync(pdf).subarray(0, 5).toString('latin1')).toBe('%PDF-');

    // No answer: the dialog was cancelled (Ctrl+P this time).
    await driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
    await waitUntil('the second request', () => (app.printRequests().length === 2 ? true : undefined));
    await waitUntil('the page as it was', async () => {
      const state = await pageState(app);
      return state.root === '' && state.title === before.title ? true : undefined;
    });
  });
});
