// What the benchmarks in the real window share (their run.sh puts them under Xvfb with a
// session bus): WebKitWebDriver on a free port with the program's own local data folder and
// folder chooser, one session of the program, the driver's process group stopped on the way
// out, the vault opened from the start screen, and the command line and quantile helpers.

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
 * the chooser answering `vault`. Answers {driver, driverPid, stop}: the session, the driver's
 * pid (the program runs under it) and the function that ends it all.
 */
export async function startProgram({ binary, vault, dataHome, root, scriptTimeoutMs = 120_000 }) {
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
    await driver.manage().setTimeouts({ script: scriptTimeoutMs });
    return { driver, driverPid: driverProcess.pid, stop };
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

/** The value after `name` on the command line, or the fallback. */
export function option(name, fallback) {
  const args = process.argv.slice(2);
  const at = args.indexOf(name);
  return at < 0 ? fallback : args[at + 1];
}

/** The q-quantile of the values that are numbers (null when there are none). */
export function quantile(values, q) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
