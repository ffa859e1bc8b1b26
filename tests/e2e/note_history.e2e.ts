// The note history in the real program: a note saved three times lists the versions the
// saves kept; the first is put back through the editor, and the text it replaced is kept
// as a version in its turn.

import type { WebElement } from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';
import { editorText, openFromExplorer, openVault, selenium, waitForDisk, waitUntil, writeNotes } from './page';

const { By, Key, until } = selenium;

const FIRST = '# 일지\n\n첫 판\n';

/** Replaces the whole text of the open note and saves it explicitly (Ctrl+S). */
async function replaceAndSave(app: AppUnderTest, ...keys: string[]): Promise<void> {
  const driver = app.driver;
  await driver.findElement(By.css('.cm-content')).click();
  await driver
    .actions()
    .keyDown(Key.CONTROL)
    .sendKeys('a')
    .keyUp(Key.CONTROL)
    .sendKeys(...keys)
    .keyDown(Key.CONTROL)
    .sendKeys('s')
    .keyUp(Key.CONTROL)
    .perform();
}

async function openHistory(app: AppUnderTest, versions: number): Promise<WebElement> {
  const driver = app.driver;
  await driver.findElement(By.css('button[aria-label="이전 판"]')).click();
  const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="이전 판"]')), 10_000);
  await waitUntil(`${versions} versions listed`, async () =>
    (await dialog.findElements(By.css('[role="option"]'))).length === versions ? true : undefined,
  );
  return dialog;
}

// The shown version's text, line by line as the dialog draws it (an empty line is a space).
async function shownVersion(dialog: WebElement): Promise<string[]> {
  const lines = await dialog.findElements(By.css('[role="listbox"] ~ div > div > div'));
  return Promise.all(lines.map(async (line) => ((await line.getAttribute('textContent')) ?? '').replace(/\u00a0/g, '')));
}

describe('note history', () => {
  e2e('a note saved three times goes back to its first version, and the replaced text is kept', async (app) => {
    writeNotes(app.vault, { '일지.md': FIRST });
    await openVault(app);
    await openFromExplorer(app, '일지.md');
    const driver = app.driver;
    const versions = ['둘째 판', '셋째 판', '넷째 판'];
    for (const version of versions) {
      await replaceAndSave(app, '# 일지', Key.ENTER, Key.ENTER, version);
      await waitForDisk(app.vault, '일지.md', `# 일지\n\n${version}`);
    }

    let dialog = await openHistory(app, 3);
    const options = await dialog.findElements(By.css('[role="option"]'));
    expect(await options[0]!.getAttribute('aria-selected')).toBe('true');
    expect(await options[0]!.getText()).toContain('저장 전 판');
    // The newest kept version is the text before the last save.
    await waitUntil('the newest version', async () =>
      (await shownVersion(dialog)).join('\n') === '# 일지\n\n셋째 판' ? true : undefined,
    );

    await options[2]!.findElement(By.css('button')).click();
    await waitUntil('the first version', async () =>
      (await shownVersion(dialog)).join('\n') === '# 일지\n\n첫 판\n' ? true : undefined,
    );
    expect(await dialog.getText()).toContain('칠한 1줄이 지금 판에 없습니다.');
    expect(await dialog.findElement(By.css('[data-mf-marked]')).getText()).toBe('첫 판');
    await dialog.findElement(By.xpath('.//button[normalize-space(.)="이 판으로 되돌리기…"]')).click();
    expect(await dialog.getText()).toContain('이 판으로 되돌릴까요?');
    await dialog.findElement(By.xpath('.//button[normalize-space(.)="되돌리기"]')).click();
    await waitUntil('the dialog to close', async () =>
      (await driver.findElements(By.css('[role="dialog"][aria-label="이전 판"]'))).length === 0 ? true : undefined,
    );
    await waitForDisk(app.vault, '일지.md', FIRST);
    expect(await editorText(driver)).toBe(FIRST);

    // The text the restore replaced is now the newest version.
    dialog = await openHistory(app, 4);
    await waitUntil('the replaced text kept', async () =>
      (await shownVersion(dialog)).join('\n') === '# 일지\n\n넷째 판' ? true : undefined,
    );
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil('Escape to close the dialog', async () =>
      (await driver.findElements(By.css('[role="dialog"][aria-label="이전 판"]'))).length === 0 ? true : undefined,
    );
  });
});
