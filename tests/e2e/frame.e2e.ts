// The vault window's frame in the real program: the start screen, a starter vault made
// through the new-vault dialog, the last vault reopened at the next start (or offered as
// missing when its folder went away meanwhile), and the window placed at its remembered
// size before it is first shown.

import { spawn, type ChildProcess } from 'node:child_process';
import { createRequire } from 'node:module';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type * as Selenium from 'selenium-webdriver';
import { artifactsDir, e2e, programOf, waitFor, type AppUnderTest } from './harness';
import { hostCall, restart, storageWritten } from './page';

const here = path.dirname(fileURLToPath(import.meta.url));
const selenium = createRequire(path.resolve(here, '../../apps/desktop/web/package.json'))(
  'selenium-webdriver',
) as typeof Selenium;
const { By, until } = selenium;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const waitUntil = <T,>(
  what: string,
  probe: () => Promise<T | undefined> | T | undefined,
  timeoutMs = 15_000,
): Promise<T> => waitFor(what, timeoutMs, probe);

/** The element whose own text is exactly `text` (XPath literal quoting for texts with quotes). */
function byText(tag: string, text: string): Selenium.By {
  return By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
}

/** The vault button's text once it is shown (the name and the small "▾"). */
async function vaultButtonText(driver: Selenium.WebDriver): Promise<string> {
  const button = await driver.findElement(By.css('[data-mf-vault-button]'));
  if (!(await button.isDisplayed())) return '';
  return (await button.getAttribute('textContent')) ?? '';
}

async function waitForVaultButton(driver: Selenium.WebDriver, text: string): Promise<void> {
  await waitUntil(`the vault button to read ${text}`, async () =>
    (await vaultButtonText(driver)) === text ? true : undefined,
  );
}

interface HostWindow {
  innerWidth: number;
  innerHeight: number;
  outerWidth: number;
  outerHeight: number;
  visible: boolean;
}

/** Keeps a screenshot of the window in the harness's artifacts folder. */
async function keepScreenshot(driver: Selenium.WebDriver, name: string): Promise<void> {
  fs.mkdirSync(artifactsDir, { recursive: true });
  // Fonts and the first layout settle before the picture.
  await driver.executeAsyncScript('const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));');
  fs.writeFileSync(path.join(artifactsDir, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

/** Shows the page in the dark palette as a choice stored by another window would. */
async function withTheme(driver: Selenium.WebDriver, theme: 'light' | 'dark'): Promise<void> {
  await driver.executeScript(`localStorage.setItem('mirefolio.theme', arguments[0]);`, theme);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css('[data-mf-app]')), 15_000);
  await waitUntil('the theme', async () =>
    (await driver.executeScript('return document.documentElement.dataset.theme')) === theme ? true : undefined,
  );
}

// ---- watching the window being mapped ----


/** The windows the X server maps, with the size each had when it was mapped. */
class MapWatcher {
  private readonly child: ChildProcess;
  private output = '';

  constructor(display: NodeJS.ProcessEnv) {
    this.child = spawn('xev', ['-root', '-event', 'substructure'], {
      env: { ...process.env, ...display },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.child.stdout?.on('data', (chunk: Buffer) => (this.output += chunk.toString('utf8')));
  }

  /** Each mapped window's size at the moment it was mapped, in order. */
  mapped(): { window: string; width: number; height: number }[] {
    const sizes = new Map<string, { width: number; height: number }>();
    const mapped: { window: string; width: number; height: number }[] = [];
    for (const event of this.output.split(/\n\s*\n/)) {
      const change =
        /CreateNotify.*?parent 0x[0-9a-f]+, window (0x[0-9a-f]+), \(-?\d+,-?\d+\), width (\d+), height (\d+)/s.exec(event) ??
        /ConfigureNotify.*?event 0x[0-9a-f]+,\s+window (0x[0-9a-f]+), \(-?\d+,-?\d+\), width (\d+), height (\d+)/s.exec(event);
      if (change) sizes.set(change[1]!, { width: Number(change[2]), height: Number(change[3]) });
      const map = /MapNotify.*?event 0x[0-9a-f]+,\s+window (0x[0-9a-f]+)/s.exec(event);
      if (map) mapped.push({ window: map[1]!, ...(sizes.get(map[1]!) ?? { width: -1, height: -1 }) });
    }
    return mapped;
  }

  stop(): void {
    this.child.kill('SIGKILL');
  }
}

// ---- journeys ----

async function createFreshVault(app: AppUnderTest, driver: Selenium.WebDriver): Promise<string> {
  const places = path.join(path.dirname(app.vault), 'places');
  fs.mkdirSync(places);
  await driver.findElement(byText('button', '새 서재로 시작폴더가 미리 나뉜 빈 서재를 만듭니다. 자료는 PARA로, 생각은 제텔카스텐으로 정리하는 방법도 함께 들어 있습니다.')).click();
  const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="새 서재 만들기"]')), 10_000);
  const name = await dialog.findElement(By.css('input'));
  expect(await name.getAttribute('value')).toBe('내 서재');
  app.answerChooser(places);
  await dialog.findElement(byText('button', '바꾸기…')).click();
  await waitUntil('the chosen place in the preview', async () =>
    (await dialog.getText()).includes(`${places}/내 서재`) ? true : undefined,
  );
  await keepScreenshot(driver, 'frame-new-vault-light');
  await dialog.findElement(byText('button', '만들기')).click();
  await waitForVaultButton(driver, '내 서재▾');
  await driver.wait(until.stalenessOf(dialog), 10_000);
  return path.join(places, '내 서재');
}

describe('the vault window’s frame', () => {
  e2e('a first start shows the start screen', async (app) => {
    const driver = app.driver;
    await driver.wait(until.elementLocated(byText('h1', '어떻게 시작할까요?')), 15_000);
    await waitForVaultButton(driver, '서재 없음▾');
    const choices = await driver.findElements(By.css('main button > span:first-child'));
    expect(await Promise.all(choices.map(async (choice) => choice.getAttribute('textContent')))).toEqual([
      '새 서재로 시작',
      '둘러보기',
      '쓰던 노트 폴더 열기',
    ]);
    const state = (await hostCall(driver, 'window_state')) as HostWindow;
    expect(state.visible).toBe(true);
    expect([state.innerWidth, state.innerHeight]).toEqual([1200, 820]);
    await keepScreenshot(driver, 'frame-start-light');
    await withTheme(driver, 'dark');
    await driver.wait(until.elementLocated(byText('h1', '어떻게 시작할까요?')), 15_000);
    await keepScreenshot(driver, 'frame-start-dark');
  });

  e2e(
    'a fresh starter vault made in the dialog opens and is reopened at the next start',
    async (app) => {
      let driver = app.driver;
      await driver.wait(until.elementLocated(byText('h1', '어떻게 시작할까요?')), 15_000);
      const root = await createFreshVault(app, driver);
      expect(fs.existsSync(path.join(root, '.mirefolio', 'vault.json'))).toBe(true);
      expect(fs.existsSync(path.join(root, '처음 읽어 주세요.md'))).toBe(true);
      expect(await driver.findElement(By.css('[data-mf-vault-button]')).getAttribute('title')).toBe(
        `${root} (누르면 다른 서재·파일 열기)`,
      );
      expect(await driver.findElements(byText('h1', '어떻게 시작할까요?'))).toHaveLength(0);
      await keepScreenshot(driver, 'frame-vault-light');
      await withTheme(driver, 'dark');
      await waitForVaultButton(driver, '내 서재▾');
      await keepScreenshot(driver, 'frame-vault-dark');

      await storageWritten();
      driver = await restart(app, driver);
      try {
        await waitForVaultButton(driver, '내 서재▾');
        expect(await driver.executeScript("return localStorage.getItem('mirefolio.lastVault')")).toBe(root);
      } finally {
        await driver.quit().catch(() => undefined);
      }
    },
    150_000,
  );

  e2e(
    'a vault folder deleted while the program was closed shows the start screen with it missing',
    async (app) => {
      let driver = app.driver;
      await driver.wait(until.elementLocated(byText('h1', '어떻게 시작할까요?')), 15_000);
      const root = await createFreshVault(app, driver);
      await storageWritten();
      driver = await restart(app, driver, () => fs.rmSync(root, { recursive: true, force: true }));
      try {
        const alert = await driver.wait(until.elementLocated(By.css('[role="alert"]')), 15_000);
        const lines = await Promise.all(
          (await alert.findElements(By.css('p'))).map(async (line) => line.getAttribute('textContent')),
        );
        expect(lines.slice(0, 2)).toEqual(['서재 폴더를 찾을 수 없습니다', root]);
        await waitForVaultButton(driver, '서재 없음▾');
        expect(await driver.findElements(byText('h1', '어떻게 시작할까요?'))).toHaveLength(1);
        // Looking again while it is still gone changes nothing.
        await alert.findElement(byText('button', '다시 찾기')).click();
        await sleep(500);
        expect(await driver.findElements(By.css('[role="alert"]'))).toHaveLength(1);
      } finally {
        await driver.quit().catch(() => undefined);
      }
    },
    150_000,
  );

  e2e(
    'the window comes back at the size it was closed at, placed before it is shown',
    async (app) => {
      let driver = app.driver;
      await driver.wait(until.elementLocated(byText('h1', '어떻게 시작할까요?')), 15_000);
      await driver.manage().window().setRect({ width: 900, height: 700 });
      await waitUntil('the stored window state', async () => {
        const stored = (await driver.executeScript("return localStorage.getItem('mirefolio.windowState')")) as
          | string
          | null;
        const record = stored ? (JSON.parse(stored) as { width: number; height: number }) : null;
        return record?.width === 900 && record.height === 700 ? true : undefined;
      });
      await storageWritten();
      const watcher = new MapWatcher(programOf(app.dataHome).display);
      try {
        driver = await restart(app, driver);
        try {
          const state = await waitUntil('the window to show', async () => {
            const read = (await hostCall(driver, 'window_state')) as HostWindow;
            return read.visible ? read : undefined;
          });
          expect([state.innerWidth, state.innerHeight]).toEqual([900, 700]);
          // The new program's window was mapped once, already at that size (tiny helper
          // windows of the toolkit aside).
          const mapped = watcher.mapped().filter((m) => m.width > 1 || m.height > 1);
          expect(mapped.map(({ width, height }) => [width, height])).toEqual([[900, 700]]);
        } finally {
          await driver.quit().catch(() => undefined);
        }
      } finally {
        watcher.stop();
      }
    },
    150_000,
  );
});
