// What the journeys do in the page: open the test's vault, open and type in notes,
// and read the editor, the status bar and the banner.

import { createRequire } from 'node:module';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type * as Selenium from 'selenium-webdriver';
import { programOf, programPath, waitFor, type AppUnderTest } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
export const selenium = createRequire(path.resolve(here, '../../apps/desktop/web/package.json'))(
  'selenium-webdriver',
) as typeof Selenium;
const { By, Key, until } = selenium;

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const waitUntil = <T,>(
  what: string,
  probe: () => Promise<T | undefined> | T | undefined,
  timeoutMs = 15_000,
): Promise<T> => waitFor(what, timeoutMs, probe);

export function writeNotes(root: string, notes: Record<string, string | Buffer>): void {
  for (const [name, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
}

export const readNote = (root: string, name: string) => fs.readFileSync(path.join(root, name), 'utf8');

/** Opens the test's vault folder from the start screen, through the folder chooser. */
export async function openVault(app: AppUnderTest): Promise<void> {
  const driver = app.driver;
  const open = await driver.wait(
    until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="쓰던 노트 폴더 열기"]]')),
    15_000,
  );
  app.answerChooser(app.vault);
  await open.click();
  await driver.wait(until.elementLocated(By.css('nav[aria-label="탐색기"]')), 15_000);
}

export const row = (notePath: string) => By.css(`nav[aria-label="탐색기"] [data-tree-path="${notePath}"]`);

// The editor's document, not its lines: the live preview hides Markdown syntax. The view is
// found from its content element the way EditorView.findFromDOM does.
export async function editorText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.executeScript(
    'return document.querySelector(".cm-content")?.cmTile?.root?.view?.state.doc.toString() ?? "";',
  )) as string;
}

/** The editor's lines as they are shown (hidden syntax left out, widgets without text). */
export async function shownLines(driver: Selenium.WebDriver): Promise<string[]> {
  return (await driver.executeScript(
    'return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent);',
  )) as string[];
}

/** Waits until the explorer marks the note as the open one. */
export async function waitForOpenNote(driver: Selenium.WebDriver, notePath: string): Promise<void> {
  await waitUntil(`${notePath} to be the open note`, async () =>
    (await driver.findElements(By.css(`nav[aria-label="탐색기"] [data-tree-path="${notePath}"][aria-current="page"]`)))
      .length > 0
      ? true
      : undefined,
  );
}

/** Clicks the note in the explorer and waits until the editor shows its text. */
export async function openFromExplorer(app: AppUnderTest, notePath: string): Promise<void> {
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
export async function typeAtEnd(driver: Selenium.WebDriver, ...text: string[]): Promise<void> {
  const content = await driver.findElement(By.css('.cm-content'));
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(...text).perform();
}

export async function saveState(driver: Selenium.WebDriver): Promise<string | null> {
  const found = await driver.findElements(By.css('[data-mf-status-bar] [data-mf-save-state]'));
  return found[0] ? ((await found[0].getAttribute('textContent')) ?? null) : null;
}

export async function statusText(driver: Selenium.WebDriver): Promise<string> {
  return (await driver.findElement(By.css('[data-mf-status-bar]')).getAttribute('textContent')) ?? '';
}

export async function waitForDisk(root: string, name: string, expected: string): Promise<void> {
  await waitUntil(`${name} on disk to read ${JSON.stringify(expected)}`, () =>
    readNote(root, name) === expected ? true : undefined,
  );
}

export async function bannerText(driver: Selenium.WebDriver): Promise<string | null> {
  const found = await driver.findElements(By.css('[data-mf-problem-banner]'));
  return found[0] ? ((await found[0].getAttribute('textContent')) ?? '') : null;
}

/**
 * Opens the new-vault dialog from the start screen and chooses a fresh folder
 * `places` beside the test's vault as its location; answers the dialog and the folder.
 */
export async function newVaultAtPlaces(app: AppUnderTest): Promise<{ dialog: Selenium.WebElement; places: string }> {
  const driver = app.driver;
  const places = path.join(path.dirname(app.vault), 'places');
  fs.mkdirSync(places);
  await (
    await driver.wait(until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="새 서재로 시작"]]')), 15_000)
  ).click();
  const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="새 서재 만들기"]')), 10_000);
  app.answerChooser(places);
  await changeLocation(dialog);
  await waitUntil('the chosen place', async () => ((await dialog.getText()).includes(places) ? true : undefined));
  return { dialog, places };
}

/** Presses the new-vault dialog's "바꾸기…". */
export async function changeLocation(dialog: Selenium.WebElement): Promise<void> {
  await dialog.findElement(By.xpath('.//button[normalize-space(.)="바꾸기…"]')).click();
}

/** Switches the driver to the window whose page is labelled `label`; answers its handle. */
export async function switchToWindow(app: AppUnderTest, label: string): Promise<string> {
  return waitUntil(`the window ${label}`, async () => {
    for (const handle of await app.driver.getAllWindowHandles()) {
      await app.driver.switchTo().window(handle);
      const found = (await app.driver.executeScript(
        'return document.readyState === "complete" ? window.__mirefolioWindow?.label ?? null : null',
      )) as string | null;
      if (found === label) return handle;
    }
    return undefined;
  });
}

// ---- the window and restarting ----

/** Calls a host operation of the window the driver is in and answers its JSON. */
export async function hostCall(driver: Selenium.WebDriver, op: string, args: object = {}): Promise<unknown> {
  const answer = (await driver.executeAsyncScript(
    `const [op, args, done] = arguments;
     fetch('/host/' + op, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) })
       .then(async (r) => done({ ok: r.ok, text: await r.text() }))
       .catch((e) => done({ ok: false, text: String(e) }));`,
    op,
    args,
  )) as { ok: boolean; text: string };
  if (!answer.ok) throw new Error(`${op}: ${answer.text}`);
  return JSON.parse(answer.text);
}

/**
 * Ends the program and starts it again on the same local data folder, through the same
 * driver. Answers the new session; the harness's own session is gone afterwards.
 */
export async function restart(app: AppUnderTest, previous: Selenium.WebDriver, beforeStart?: () => void): Promise<Selenium.WebDriver> {
  const executor = previous.getExecutor();
  await previous.quit();
  await waitUntil('the program to end', async () => {
    try {
      programOf(app.dataHome);
      return undefined;
    } catch {
      return true;
    }
  });
  beforeStart?.();
  const capabilities = new selenium.Capabilities({
    'webkitgtk:browserOptions': { binary: programPath(), args: ['--automation'] },
  });
  const driver = await selenium.WebDriver.createSession(executor, capabilities);
  await driver.wait(until.elementLocated(By.css('[data-mf-app]')), 20_000);
  return driver;
}

/** Lets local storage reach the disk before the program ends. */
export async function storageWritten(): Promise<void> {
  await sleep(1500);
}
