// Favorites in the real window: starring from the explorer's menu, the tool row's star and
// a drop on the section, reordering by dragging, taking one out, a favorite following its
// renamed note, and another device's favorite event file arriving in the vault.

import * as fs from 'node:fs';
import * as path from 'node:path';
import type * as Selenium from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';
import { confirmAs, contextMenuOn, dialogGone, dialogNamed, dragElement, menuEntry, rightClick, typeName } from './fileActionPage';
import { openFromExplorer, openVault, row, selenium, waitUntil, writeNotes } from './page';

const { By, until } = selenium;

const SECTION = 'section[aria-label="즐겨찾기"]';

/** The favorites as the section shows them: name, and "(없음)" for a faded one. */
async function shownFavorites(driver: Selenium.WebDriver): Promise<string[]> {
  return (await driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + ' [data-mf-favorite]')].map((el) =>
       el.textContent + (el.className.includes('opacity-50') ? ' (없음)' : ''));`,
    SECTION,
  )) as string[];
}

async function waitForFavorites(driver: Selenium.WebDriver, expected: string[]): Promise<void> {
  await waitUntil(`the favorites ${JSON.stringify(expected)}`, async () =>
    JSON.stringify(await shownFavorites(driver)) === JSON.stringify(expected) ? true : undefined,
  );
}

async function favoriteRow(driver: Selenium.WebDriver, vaultPath: string): Promise<Selenium.WebElement> {
  return driver.wait(until.elementLocated(By.css(`${SECTION} [data-mf-favorite="${vaultPath}"]`)), 10_000);
}

interface FavoriteEventFile {
  event: Record<string, unknown>;
  name: string;
}

function favoriteEvents(app: AppUnderTest): FavoriteEventFile[] {
  const folder = path.join(app.vault, '.mirefolio', 'favorites');
  if (!fs.existsSync(folder)) return [];
  return fs
    .readdirSync(folder)
    .filter((name) => name.endsWith('.favorite.json'))
    .sort()
    .map((name) => ({ name, event: JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8')) as Record<string, unknown> }));
}

describe('favorites in the real window', () => {
  e2e('star a note and a folder, reorder them, take one out, and a renamed note stays starred', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '가.md': '가 본문', 'd/나.md': '나 본문', 'x/다.md': '다 본문' });
    await openVault(app);
    const section = await driver.findElement(By.css(SECTION));
    expect(await section.getText()).toContain('노트·폴더를 오른쪽 클릭하거나 여기로 끌어 넣습니다');

    // From the explorer's menu; its event file is on disk.
    await rightClick(driver, '가.md');
    await menuEntry(driver, '즐겨찾기에 넣기');
    await waitForFavorites(driver, ['가']);
    const [added] = favoriteEvents(app);
    expect(added?.event).toMatchObject({ path: '가.md', kind: 'note', device: 'desktop', basedOn: [], event: 'added' });
    expect(added?.name).toBe(`${String(added?.event.eventId)}.favorite.json`);

    // From the tool row's star of the open note.
    await driver.findElement(row('d')).click();
    await openFromExplorer(app, 'd/나.md');
    const star = await driver.wait(until.elementLocated(By.css('button[aria-label="즐겨찾기에 넣기"]')), 10_000);
    await star.click();
    await waitForFavorites(driver, ['가', '나']);
    await waitUntil('the star filled', async () =>
      (await star.getAttribute('aria-pressed')) === 'true' && (await star.getAttribute('title')) === '즐겨찾기에서 빼기'
        ? true
        : undefined,
    );
    expect(await (await favoriteRow(driver, 'd/나.md')).getAttribute('aria-current')).toBe('page');

    // A folder dragged from the tree onto the section lands at the end.
    await dragElement(driver, await driver.findElement(row('x')), section);
    await waitForFavorites(driver, ['가', '나', 'x']);

    // Dragging the folder's favorite onto the first one puts it first.
    await dragElement(driver, await favoriteRow(driver, 'x'), await favoriteRow(driver, '가.md'));
    await waitForFavorites(driver, ['x', '가', '나']);

    // A folder favorite shows its folder in the tree.
    await (await favoriteRow(driver, 'x')).click();
    await driver.wait(until.elementLocated(row('x/다.md')), 10_000);
    expect(await driver.findElement(row('x')).getAttribute('class')).toContain('bg-mf-selection');

    // Taken out from its row's menu; the open note's star empties.
    await contextMenuOn(driver, await favoriteRow(driver, 'd/나.md'));
    await menuEntry(driver, '즐겨찾기에서 빼기');
    await waitForFavorites(driver, ['x', '가']);
    await driver.wait(until.elementLocated(By.css('button[aria-label="즐겨찾기에 넣기"][aria-pressed="false"]')), 10_000);

    // Renamed from the explorer: the favorite follows, in its place.
    await rightClick(driver, '가.md');
    await menuEntry(driver, '이름 바꾸기');
    const dialog = await dialogNamed(driver, '이름 바꾸기');
    await typeName(dialog, '새 가');
    await confirmAs(dialog, '링크 미리보기');
    await confirmAs(dialog, '링크 갱신 후 변경');
    await dialogGone(driver);
    await waitForFavorites(driver, ['x', '새 가']);
    expect(await (await favoriteRow(driver, '새 가.md')).getAttribute('title')).toBe('새 가.md');
    await (await favoriteRow(driver, '새 가.md')).click();
    await waitUntil('the renamed note open', async () =>
      (await driver.findElement(row('새 가.md')).getAttribute('aria-current')) === 'page' ? true : undefined,
    );
  });

  e2e('a favorite written by another device appears after the folder watcher’s event', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '폰에서.md': '본문' });
    await openVault(app);
    await driver.wait(until.elementLocated(By.css(SECTION)), 10_000);
    const id = '01KCAAAA00000000000000PHN1';
    const event = {
      basedOn: [],
      createdAt: 1_766_000_000_000,
      device: 'mobile',
      event: 'added',
      eventId: id,
      favoriteId: id,
      kind: 'note',
      path: '폰에서.md',
      rank: 0,
      schemaVersion: 1,
    };
    writeNotes(app.vault, { [`.mirefolio/favorites/${id}.favorite.json`]: `${JSON.stringify(event, null, 2)}\n` });
    await waitForFavorites(driver, ['폰에서']);
  });
});
