// Faults of the page seen in the real window: a menu that reopened on the second
// press of its button, a failed save that waited for the next keystroke, and the
// new-vault dialog's folder chooser that did not open at the location it showed.

import * as fs from 'node:fs';
import * as path from 'node:path';
import type * as Selenium from 'selenium-webdriver';
import { e2e } from './harness';
import {
  changeLocation,
  newVaultAtPlaces,
  openFromExplorer,
  openVault,
  readNote,
  saveState,
  selenium,
  sleep,
  statusText,
  typeAtEnd,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { By } = selenium;

async function menuShown(driver: Selenium.WebDriver): Promise<boolean> {
  return (await driver.findElements(By.css('[role="menu"]'))).length > 0;
}

/** Real clicks on the button: the first opens its menu, the second closes it and it stays closed. */
async function pressTwice(driver: Selenium.WebDriver, button: Selenium.By): Promise<void> {
  await driver.findElement(button).click();
  await waitUntil('the menu to open', async () => ((await menuShown(driver)) ? true : undefined));
  expect(await driver.findElement(button).getAttribute('aria-expanded')).toBe('true');
  await driver.findElement(button).click();
  await waitUntil('the menu to close', async () => ((await menuShown(driver)) ? undefined : true));
  // Not closed and opened again a moment later.
  await sleep(300);
  expect(await menuShown(driver)).toBe(false);
  expect(await driver.findElement(button).getAttribute('aria-expanded')).toBe('false');
}

describe('the page in the real window', () => {
  e2e('the sort menu and the vault menu close on a second press of their button', async (app) => {
    writeNotes(app.vault, { 'a.md': '에이' });
    await openVault(app);
    const driver = app.driver;
    const sort = By.css('[aria-label^="파일 정렬 순서"]');
    await pressTwice(driver, sort);
    await pressTwice(driver, By.css('[data-mf-vault-button]'));
    // The menu still works after being closed by its button.
    await driver.findElement(sort).click();
    await driver.findElement(By.xpath('//*[@role="menu"]//button[normalize-space(.)="✓이름순"]'));
    await driver.findElement(By.xpath('//*[@role="menu"]//button[normalize-space(.)="고친순"]')).click();
    await waitUntil('the new order', async () =>
      (await driver.findElement(sort).getAttribute('aria-label')) === '파일 정렬 순서: 고친순' ? true : undefined,
    );
    expect(await menuShown(driver)).toBe(false);
  });

  e2e('the new-vault dialog’s folder chooser opens at the location it shows', async (app) => {
    const { dialog, places } = await newVaultAtPlaces(app);
    // Cancelled this time.
    app.answerChooser('');
    await changeLocation(dialog);
    const asked = await waitUntil('the second chooser', () => {
      const requests = app.chooserRequests();
      return requests.length === 2 ? requests : undefined;
    });
    expect(asked[1]).toEqual({ op: 'choose_folder', title: '서재 폴더를 만들 위치 고르기', start: places });
    // Cancelled: the location stays.
    expect(await dialog.getText()).toContain(places);
    // The shell takes the starting folder as a string or null only.
    const refused = await app.post('/host/choose_folder', JSON.stringify({ title: 't', start: 5 }));
    expect(refused.status).toBe(400);
    expect(refused.text).toMatch(/^invalid args `start` for host operation `choose_folder`: /);
    expect(app.chooserRequests()).toHaveLength(2);
  });

  e2e('a save that failed is tried again by itself and lands once the disk takes it', async (app) => {
    writeNotes(app.vault, { 'a.md': '처음 글' });
    await openVault(app);
    await openFromExplorer(app, 'a.md');
    // A folder where the save's temporary file must go: every save of a.md fails.
    const blocker = path.join(app.vault, '.a.md.mirefolio-tmp');
    fs.mkdirSync(blocker);
    await typeAtEnd(app.driver, ' 더 쓴 글');
    await waitUntil('the failure in the status bar', async () =>
      (await statusText(app.driver)).includes('저장하지 못했습니다: ') ? true : undefined,
    );
    expect(readNote(app.vault, 'a.md')).toBe('처음 글');
    // The failure stays shown while the retries fail.
    await sleep(2500);
    expect(await statusText(app.driver)).toContain('저장하지 못했습니다: ');
    fs.rmdirSync(blocker);
    // No keystroke: a retry writes the text.
    await waitForDisk(app.vault, 'a.md', '처음 글 더 쓴 글');
    await waitUntil('"저장됨"', async () => ((await saveState(app.driver)) === '저장됨' ? true : undefined));
    expect(await statusText(app.driver)).not.toContain('저장하지 못했습니다');
  });
});
