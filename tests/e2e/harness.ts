// Real-window test harness: each test gets its own X server, session bus,
// WebKitWebDriver and program, its own vault folder and local data folder, and
// its driver's whole process group is killed when the test ends.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createRequire } from 'node:module';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type * as Selenium from 'selenium-webdriver';
import type * as SeleniumHttp from 'selenium-webdriver/http';

const here = path.dirname(fileURLToPath(import.meta.url));
// selenium-webdriver is a dependency of the page project: one lock file covers it.
const requireFromWeb = createRequire(path.resolve(here, '../../apps/desktop/web/package.json'));
const selenium = requireFromWeb('selenium-webdriver') as typeof Selenium;
const seleniumHttp = requireFromWeb('selenium-webdriver/http') as typeof SeleniumHttp;

export const artifactsDir = path.join(here, 'artifacts');
export const TEST_TIMEOUT_MS = 90_000;
const START_TIMEOUT_MS = 30_000;
const QUIT_TIMEOUT_MS = 10_000;

export function programPath(): string {
  const binary = process.env.MIREFOLIO_BINARY;
  if (!binary) throw new Error('MIREFOLIO_BINARY is not set (tests/e2e/run sets it)');
  return binary;
}

function utcDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

export interface LogEntry {
  time: string;
  level: string;
  event: string;
  detail: string;
}

export function parseLog(text: string): LogEntry[] {
  return text
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => {
      const [time = '', level = '', event = '', ...rest] = line.split('\t');
      return { time, level, event, detail: rest.join('\t') };
    });
}

export interface AppUnderTest {
  driver: Selenium.WebDriver;
  /** An empty vault folder of this test's own. */
  vault: string;
  /** XDG_DATA_HOME of the program. */
  dataHome: string;
  /** The local data folder: XDG_DATA_HOME/app.mirefolio.desktop. */
  localData: string;
  /** Appends answers for the native choosers ("" = cancelled). */
  answerChooser(...lines: string[]): void;
  /** What the choosers were asked so far, in order. */
  chooserRequests(): ChooserRequest[];
  /** Appends answers for the print dialog: "print" prints (to a PDF file), anything else cancels. */
  answerPrint(...lines: string[]): void;
  /** What the print dialog was asked so far: the page's title at each request. */
  printRequests(): { op: 'print'; title: string }[];
  /** The page as the last print printed it (its HTML), and that print's PDF file. */
  printed(): { html: string | null; pdf: string };
  /** Today's log entries (and yesterday's, for a test that runs over midnight UTC). */
  log(): LogEntry[];
  /** Waits until a log entry matches; fails with the log's content after the timeout. */
  waitForLog(match: (entry: LogEntry) => boolean, timeoutMs?: number): Promise<LogEntry>;
  /** Runs `fetch` in the page and answers status, content type and body text. */
  post(url: string, body: string, contentType?: string): Promise<PostAnswer>;
  /** The titles of the program's top-level windows on its X display, as the window system has them. */
  windowTitles(): string[];
  /**
   * Starts a stand-in of the program's desktop session (the build's mf_e2e_session_helper) on the
   * program's display and session bus, and waits until it serves; it is stopped with the test.
   */
  sessionHelper(...args: string[]): Promise<void>;
}

export interface ChooserRequest {
  op: 'choose_file' | 'choose_folder';
  title: string;
  /** The folder the chooser would have opened at. */
  start: string | null;
}

export interface RunOptions {
  /** Arguments for the program after `--automation`, given the test's vault folder (which exists by then). */
  programArgs?: (vault: string) => string[];
  /** The size of the test's screen, 1280 × 1024 when not given. */
  screen?: { width: number; height: number };
}

export interface PostAnswer {
  status: number;
  contentType: string;
  text: string;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` every 100 ms until it answers a value; fails with the last error after the timeout. */
export async function waitFor<T>(
  what: string,
  timeoutMs: number,
  probe: () => Promise<T | undefined> | T | undefined,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`);
}

// Process groups still alive; killed on the way out whatever happens.
const liveGroups = new Set<number>();

function killGroup(pgid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(-pgid, signal);
  } catch {
    // already gone
  }
}

function groupAlive(pgid: number): boolean {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

process.on('exit', () => {
  for (const pgid of liveGroups) killGroup(pgid, 'SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.once(signal, () => {
    for (const pgid of liveGroups) killGroup(pgid, 'SIGKILL');
    process.exit(130);
  });
}

async function stopGroup(child: ChildProcess): Promise<void> {
  const pgid = child.pid;
  if (pgid === undefined) return;
  killGroup(pgid, 'SIGTERM');
  const deadline = Date.now() + 5000;
  while (groupAlive(pgid) && Date.now() < deadline) await sleep(100);
  if (groupAlive(pgid)) killGroup(pgid, 'SIGKILL');
  liveGroups.delete(pgid);
}

function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not finish within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function safeName(name: string): string {
  return name.replace(/[^\p{L}\p{N}_-]+/gu, '-').replace(/^-|-$/g, '');
}

// The environment of a running process, or null when it ended meanwhile.
function processEnv(pid: string): Record<string, string> | null {
  try {
    return Object.fromEntries(
      fs
        .readFileSync(`/proc/${pid}/environ`, 'utf8')
        .split('\0')
        .filter((entry) => entry.includes('='))
        .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
    );
  } catch {
    return null;
  }
}

// Each running mirefolio process with its process group: xvfb-run chose their DISPLAY and XAUTHORITY.
function* programProcesses(): Generator<{ pid: number; pgid: number; env: Record<string, string> }> {
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let stat: string;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue; // the process ended while it was read
    }
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    if (comm !== 'mirefolio') continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const env = processEnv(pid);
    if (env) yield { pid: Number(pid), pgid: Number(fields[2]), env };
  }
}

function displayOf(env: Record<string, string>): NodeJS.ProcessEnv {
  return { DISPLAY: env.DISPLAY, XAUTHORITY: env.XAUTHORITY };
}

function programDisplay(pgid: number): NodeJS.ProcessEnv {
  for (const program of programProcesses()) {
    if (program.pgid === pgid) return displayOf(program.env);
  }
  throw new Error('the program is not running in the test\'s process group');
}

/** DISPLAY and XAUTHORITY of the running program that uses this local data folder, and its pid. */
export function programOf(dataHome: string): { display: NodeJS.ProcessEnv; pid: number } {
  for (const program of programProcesses()) {
    if (program.env.XDG_DATA_HOME === dataHome) return { display: displayOf(program.env), pid: program.pid };
  }
  throw new Error('the program of this test is not running');
}

function windowTitlesOn(display: NodeJS.ProcessEnv): string[] {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, ...display },
    encoding: 'utf8',
  });
  return tree
    .split('\n')
    .map((line) => /^\s*0x[0-9a-f]+ "(.*)": \("mirefolio"/.exec(line)?.[1])
    .filter((title): title is string => title !== undefined);
}

/** The JSON lines a test seam wrote, none when it wrote nothing. */
function jsonLines<T>(file: string): T[] {
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as T);
}

/** Starts the program for one test and tears everything down afterwards. */
export async function runWithApp(
  testName: string,
  body: (app: AppUnderTest) => Promise<void>,
  timeoutMs = TEST_TIMEOUT_MS,
  options: RunOptions = {},
): Promise<void> {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mirefolio-e2e-'));
  const vault = path.join(root, 'vault');
  const dataHome = path.join(root, 'data');
  const chooser = path.join(root, 'chooser.txt');
  const printAnswers = path.join(root, 'print.txt');
  const driverLog = path.join(root, 'driver.log');
  for (const dir of [vault, dataHome, path.join(root, 'config'), path.join(root, 'cache')]) {
    fs.mkdirSync(dir, { recursive: true });
  }
  fs.writeFileSync(chooser, '');
  fs.writeFileSync(printAnswers, '');
  const localData = path.join(dataHome, 'app.mirefolio.desktop');
  const startedMs = Date.now();
  const screen = options.screen ?? { width: 1280, height: 1024 };

  const port = await freePort();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    MIREFOLIO_TEST_CHOOSER: chooser,
    MIREFOLIO_TEST_PRINT: printAnswers,
    MIREFOLIO_CONSOLE: '1',
    // no accessibility bus to start in each test's session
    NO_AT_BRIDGE: '1',
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const logFd = fs.openSync(driverLog, 'a');
  // detached: the driver chain gets a process group of its own, which holds the
  // X server, the bus, the driver, the program and its web processes.
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', `-screen 0 ${screen.width}x${screen.height}x24`, 'dbus-run-session', '--', 'WebKitWebDriver', `--port=${port}`],
    { detached: true, env, stdio: ['ignore', logFd, logFd] },
  );
  fs.closeSync(logFd);
  if (child.pid !== undefined) liveGroups.add(child.pid);
  let exited = false;
  child.once('exit', () => (exited = true));

  const readLog = (): LogEntry[] => {
    const days = [...new Set([utcDate(startedMs), utcDate(Date.now())])];
    return days.flatMap((day) => {
      const file = path.join(localData, 'logs', `mirefolio-${day}.log`);
      return fs.existsSync(file) ? parseLog(fs.readFileSync(file, 'utf8')) : [];
    });
  };

  const helpers: ChildProcess[] = [];
  const startHelper = (args: string[]): Promise<void> => {
    const program = programOf(dataHome);
    const session = processEnv(String(program.pid)) ?? {};
    const helper = spawn(path.join(path.dirname(programPath()), 'mf_e2e_session_helper'), args, {
      env: { ...process.env, ...program.display, DBUS_SESSION_BUS_ADDRESS: session.DBUS_SESSION_BUS_ADDRESS },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    helpers.push(helper);
    return new Promise((resolve, reject) => {
      let said = '';
      helper.stdout?.on('data', (chunk: Buffer) => {
        said += chunk.toString();
        if (said.includes('ready')) resolve();
      });
      helper.stderr?.on('data', (chunk: Buffer) => (said += chunk.toString()));
      helper.once('exit', (code) => reject(new Error(`the session helper ${args[0]} ended (${code}): ${said}`)));
    });
  };

  let driver: Selenium.WebDriver | undefined;
  let failure: unknown;
  try {
    await withTimeout(
      (async () => {
        const url = `http://127.0.0.1:${port}`;
        await waitFor('WebKitWebDriver to listen', START_TIMEOUT_MS, async () => {
          if (exited) throw new Error('the driver exited');
          const answer = await fetch(`${url}/status`);
          return answer.ok ? true : undefined;
        });
        const capabilities = new selenium.Capabilities({
          'webkitgtk:browserOptions': {
            binary: programPath(),
            args: ['--automation', ...(options.programArgs?.(vault) ?? [])],
          },
        });
        const executor = new seleniumHttp.Executor(new seleniumHttp.HttpClient(url));
        driver = await selenium.WebDriver.createSession(executor, capabilities);
        const session = driver;
        await waitFor('the page to render', START_TIMEOUT_MS, async () =>
          (await session.executeScript(
            'return document.readyState === "complete" && document.querySelector("#root > *") !== null',
          ))
            ? true
            : undefined,
        );

        const app: AppUnderTest = {
          driver: session,
          vault,
          dataHome,
          localData,
          answerChooser: (...lines) => fs.appendFileSync(chooser, lines.map((l) => `${l}\n`).join('')),
          chooserRequests: () => jsonLines<ChooserRequest>(`${chooser}.asked`),
          answerPrint: (...lines) => fs.appendFileSync(printAnswers, lines.map((l) => `${l}\n`).join('')),
          printRequests: () => jsonLines<{ op: 'print'; title: string }>(`${printAnswers}.asked`),
          printed: () => ({
            html: fs.existsSync(`${printAnswers}.html`) ? fs.readFileSync(`${printAnswers}.html`, 'utf8') : null,
            pdf: `${printAnswers}.pdf`,
          }),
          log: readLog,
          waitForLog: async (match, ms = 10_000) => {
            try {
              return await waitFor('a log entry', ms, async () => readLog().find(match));
            } catch (error) {
              const lines = readLog().map((e) => `${e.level} ${e.event} ${e.detail}`);
              throw new Error(`${String(error)}\nlog so far:\n${lines.join('\n')}`);
            }
          },
          post: async (target, payload, contentType = 'application/json') =>
            (await session.executeAsyncScript(
              `const [target, payload, contentType, done] = arguments;
               fetch(target, { method: 'POST', headers: { 'content-type': contentType }, body: payload })
                 .then(async (r) => done({ status: r.status, contentType: r.headers.get('content-type') ?? '', text: await r.text() }))
                 .catch((e) => done({ status: -1, contentType: '', text: String(e) }));`,
              target,
              payload,
              contentType,
            )) as PostAnswer,
          windowTitles: () => windowTitlesOn(programDisplay(child.pid ?? -1)),
          sessionHelper: (...args) => startHelper(args),
        };
        await body(app);
      })(),
      timeoutMs,
      `the test "${testName}"`,
    );
  } catch (error) {
    failure = error;
  }

  if (failure !== undefined) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    const base = path.join(artifactsDir, safeName(testName));
    if (driver) {
      try {
        const png = await withTimeout(driver.takeScreenshot(), 10_000, 'the screenshot');
        fs.writeFileSync(`${base}.png`, png, 'base64');
      } catch (error) {
        fs.writeFileSync(`${base}.screenshot-failed.txt`, String(error));
      }
    }
    if (fs.existsSync(driverLog)) fs.copyFileSync(driverLog, `${base}.driver.log`);
    const logs = path.join(localData, 'logs');
    if (fs.existsSync(logs)) {
      for (const file of fs.readdirSync(logs)) fs.copyFileSync(path.join(logs, file), `${base}.${file}`);
    }
  }

  if (driver) {
    await withTimeout(driver.quit(), QUIT_TIMEOUT_MS, 'closing the session').catch(() => undefined);
  }
  for (const helper of helpers) {
    if (helper.exitCode !== null || helper.signalCode !== null) continue;
    const ended = new Promise((resolve) => helper.once('exit', resolve));
    helper.kill('SIGTERM');
    await withTimeout(ended, 5000, 'stopping a session helper').catch(() => helper.kill('SIGKILL'));
  }
  await stopGroup(child);
  fs.rmSync(root, { recursive: true, force: true });
  if (failure !== undefined) throw failure;
}

/** A real-window test: `it` with the program started for it. */
export function e2e(
  name: string,
  body: (app: AppUnderTest) => Promise<void>,
  timeoutMs = TEST_TIMEOUT_MS,
  options: RunOptions = {},
): void {
  it(name, () => runWithApp(name, body, timeoutMs, options), timeoutMs + 30_000);
}
