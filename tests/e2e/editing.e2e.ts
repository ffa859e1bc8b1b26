// The everyday road in the real program: open a vault, click a note, type Korean and
// find it on disk a second after the last keystroke; switch notes before the
// autosave; another program changes or deletes the open note; close the window with
// unsaved text.

import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type * as Selenium from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
const selenium = createRequire(path.resolve(here, '../../apps/desktop/web/package.json'))(
  'selenium-webdriver',
) as typeof Selenium;
const { By, Key, until } = selenium;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitUntil<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, timeoutMs = 15_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
}

function writeNotes(root: string, notes: Record<string, string>): void {
  for (const [name, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
}

const readNote = (root: string, name: string) => fs.readFileSync(path.join(root, name), 'utf8');

/** Opens the test's vault folder from the start screen, through the folder chooser. */
async function openVault(app: AppUnderTest): Promise<void> {
  const driver = app.driver;
  const open = await driver.wait(
    until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="쓰던 노트 폴더 열기"]]')),
    15_000,
  );
  app.answerChooser(app.vault);
  await open.click();
  await driver.wait(until.elementLocated(By.css('nav[aria-label="탐색기"]')), 15_000);
}

const row = (notePath: string) => By.css(`nav[aria-label="탐색기"] [data-tree-path="${notePath}"]`);

async function editorText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.executeScript(
    'return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n");',
  )) as string;
}

/** Clicks the note in the explorer and waits until the editor shows its text. */
async function openFromExplorer(app: AppUnderTest, notePath: string): Promise<void> {
  const driver = app.driver;
  await (await driver.wait(until.elementLocated(row(notePath)), 15_000)).click();
  const expected = readNote(app.vault, notePath);
  await waitUntil(`the editor to show ${notePath}`, async () =>
    (await editorText(driver)) === expected &&
    (await driver.findElement(row(notePath)).getAttribute('aria-current')) === 'page'
      ? true
      : undefined,
  );
}

/** Types at the end of the open note (Key.ENTER for a line break). */
async function typeAtEnd(driver: Selenium.WebDriver, ...text: string[]): Promise<void> {
  const content = await driver.findElement(By.css('.cm-content'));
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(...text).perform();
}

async function saveState(driver: Selenium.WebDriver): Promise<string | null> {
  const found = await driver.findElements(By.css('[data-mf-status-bar] [data-mf-save-state]'));
  return found[0] ? ((await found[0].getAttribute('textContent')) ?? null) : null;
}

async function statusText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.findElement(By.css('[data-mf-status-bar]')).getAttribute('textContent')) ?? '';
}

async function waitForDisk(root: string, name: string, expected: string): Promise<void> {
  await waitUntil(`${name} on disk to read ${JSON.stringify(expected)}`, () =>
    readNote(root, name) === expected ? true : undefined,
  );
}

describe('editing notes in the real window', () => {
  e2e('a note clicked in the explorer takes Korean typing and is saved a second later', async (app) => {
    writeNotes(app.vault, { '첫 노트.md': '# 제목\n첫 줄', 'folder/둘째.md': '둘째' });
    await openVault(app);
    await openFromExplorer(app, '첫 노트.md');
    const typedAt = Date.now();
    await typeAtEnd(app.driver, Key.ENTER, '한글로 적은 둘째 줄');
    await waitUntil('"저장됨"', async () => ((await saveState(app.driver)) === '저장됨' ? true : undefined));
    // Nothing is written before the second after the last keystroke.
    expect(Date.now() - typedAt).toBeGreaterThanOrEqual(1000);
    await waitForDisk(app.vault, '첫 노트.md', '# 제목\n첫 줄\n한글로 적은 둘째 줄');
  });
});
