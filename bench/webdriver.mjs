// The real program under WebKitWebDriver for the page's benchmarks (their run.sh puts
// them under Xvfb with a session bus): a driver on a free port with the program's local
// data folder and folder-chooser answer, a session of the program in automation mode,
// and the driver's process group stopped on the way out.

import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import * as net from 'node:net';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const requireWeb = createRequire(path.resolve(here, '../apps/desktop/web/package.json'));
export const selenium = requireWeb('selenium-webdriver');
const seleniumHttp = requireWeb('selenium-webdriver/http');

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
 * Starts WebKitWebDriver and a session of the program; answers {driver, driverPid, quit}.
 * `dataHome` is the program's XDG_DATA_HOME, `chooser` the file of folder-chooser answers.
 */
export async function startProgram({ binary, dataHome, chooser, scriptTimeoutMs = 120_000 }) {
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
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i += 1) {
    try {
      if ((await fetch(`${url}/status`)).ok) break;
    } catch {
      if (i > 100) throw new Error('WebKitWebDriver did not start');
    }
    await sleep(100);
  }
  const capabilities = new selenium.Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  const driver = await selenium.WebDriver.createSession(new seleniumHttp.Executor(new seleniumHttp.HttpClient(url)), capabilities);
  await driver.manage().setTimeouts({ script: scriptTimeoutMs });
  return {
    driver,
    driverPid: driverProcess.pid,
    quit: async () => {
      await driver.quit().catch(() => undefined);
      stopDriver();
    },
  };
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
