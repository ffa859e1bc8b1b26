// What the benchmarks in the real window share: WebKitWebDriver on a free port with the
// program's own local data folder and folder chooser, one session of the program, and the
// vault opened from the start screen.

import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const requireWeb = createRequire(path.resolve(here, '../apps/desktop/web/package.json'));
export const selenium = requireWeb('selenium-webdriver');
const seleniumHttp = requireWeb('selenium-webdriver/http');
const { By, until } = selenium;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts the program through WebKitWebDriver with `dataHome` as its local data folder and
 * the chooser answering `vault`. Answers the session and the function that ends it all.
 */
export async function startProgram({ binary, vault, dataHome, root }) {
  const chooser = path.join(root, 'chooser.txt');
  fs.writeFileSync(chooser, `${vault}\n`);
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, MIREFOLIO_TEST_CHOOSER: chooser, NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
    detached: true,
  });
  const stopDriver = () => {
    try {
      process.kill(-driverProcess.pid, 'SIGTERM');
    } catch {
      // gone
    }
  };
  process.on('exit', stopDriver);
  let driver;
  const stop = async () => {
    if (driver) await driver.quit().catch(() => undefined);
    stopDriver();
  };
  try {
    const url = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i += 1) {
      try {
        if ((await fetch(`${url}/status`)).ok) break;
      } catch {
        if (i > 100) throw new Error('WebKitWebDriver did not start');
      }
      await sleep(100);
    }
    const capabilities = new selenium.Capabilities({
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    });
    driver = await selenium.WebDriver.createSession(new seleniumHttp.Executor(new seleniumHttp.HttpClient(url)), capabilities);
    await driver.manage().setTimeouts({ script: 120_000 });
    return { driver, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Opens the chooser's vault from the start screen; settles once the explorer lists `ready`. */
export async function openVaultFromStart(driver, ready = 'nav[aria-label="탐색기"]', timeoutMs = 30_000) {
  const open = await driver.wait(
    until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="쓰던 노트 폴더 열기"]]')),
    30_000,
  );
  await open.click();
  await driver.wait(until.elementLocated(By.css(ready)), timeoutMs);
}
