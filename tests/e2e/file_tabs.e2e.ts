// A file window on the page: two Markdown files from outside any vault, named on the command
// line, show as its two tabs; the second is edited and saved with its own line endings, a tab
// closes with its "×", and closing the last tab closes the window.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e, type AppUnderTest } from './harness';
import { editorText, selenium, switchToWindow, typeAtEnd, waitUntil } from './page';

const { By } = selenium;

let files = { a: '', b: '' };

function writeFiles(vault: string): string[] {
  const folder = path.join(vault, '..', '바깥 노트');
  fs.mkdirSync(folder, { recursive: true });
  files = { a: path.join(folder, '첫째.md'), b: path.join(folder, '둘째.md') };
  fs.writeFileSync(files.a, '# 첫째\n\n하나\n');
  fs.writeFileSync(files.b, '# 둘째\r\n\r\n둘\r\n');
  return [files.a, files.b];
}

async function tabs(app: AppUnderTest): Promise<[string, string | null][]> {
  return (await app.driver.executeScript(
    `return [...document.querySelectorAll('[role="tablist"][aria-label="열린 파일"] [role="tab"]')]
       .map((tab) => [tab.textContent, tab.getAttribute('aria-selected')]);`,
  )) as [string, string | null][];
}

const tab = (title: string) => By.xpath(`//div[@role="tablist"]//button[@role="tab"][normalize-space(.)="${title}"]`);

async function waitForEditor(app: AppUnderTest, text: string): Promise<void> {
  await waitUntil(`the editor to show ${JSON.stringify(text)}`, async () =>
    (await editorText(app.driver)) === text ? true : undefined,
  );
}

describe('file tabs', () => {
  e2e(
    'two outside files are the tabs of one file window; the second is edited and saved; the last tab closes the window',
    async (app) => {
      const driver = app.driver;
      const fileWindow = await switchToWindow(app, 'file-1');
      await waitUntil('the two tabs', async () => ((await tabs(app)).length === 2 ? true : undefined));
      // The core selected the second file while the page was loading.
      expect(await tabs(app)).toEqual([
        ['첫째', 'false'],
        ['둘째', 'true'],
      ]);
      await waitForEditor(app, '# 둘째\n\n둘\n');
      // No vault in a file window: neither the explorer nor the start screen.
      expect(await driver.findElements(By.css('nav[aria-label="탐색기"]'))).toHaveLength(0);

      await driver.findElement(tab('첫째')).click();
      await waitForEditor(app, '# 첫째\n\n하나\n');
      await waitUntil('the window titled after the first file', () =>
        app.windowTitles().includes('첫째.md - orvane') ? true : undefined,
      );

      await driver.findElement(tab('둘째')).click();
      await waitForEditor(app, '# 둘째\n\n둘\n');
      await typeAtEnd(driver, '바깥에서 고침');
      await waitUntil('the second file saved with its own line endings', () =>
        fs.readFileSync(files.b, 'utf8') === '# 둘째\r\n\r\n둘\r\n바깥에서 고침' ? true : undefined,
      );
      expect(fs.readFileSync(files.a, 'utf8')).toBe('# 첫째\n\n하나\n');
      expect(app.windowTitles()).toContain('둘째.md - orvane');

      // Closing the tab that is not shown keeps the shown one.
      await driver.findElement(By.css('[aria-label="첫째 탭 닫기"]')).click();
      await waitUntil('one tab left', async () => ((await tabs(app)).length === 1 ? true : undefined));
      expect(await tabs(app)).toEqual([['둘째', 'true']]);
      expect(await editorText(driver)).toBe('# 둘째\n\n둘\n바깥에서 고침');

      await driver.findElement(By.css('[aria-label="둘째 탭 닫기"]')).click();
      await waitUntil('the file window to close', async () =>
        (await driver.getAllWindowHandles()).includes(fileWindow) ? undefined : true,
      );
      expect(fs.readFileSync(files.b, 'utf8')).toBe('# 둘째\r\n\r\n둘\r\n바깥에서 고침');
    },
    120_000,
    { programArgs: writeFiles },
  );
});
