// The page with a very large vault and very large notes, in the real WebKitGTK window
// (run.sh runs it under Xvfb with a session bus). On a copy of the generated 100k vault
// with a 10 MB and a 100 MB note added at its top:
// - folder chosen → explorer shown, beside the `open_vault` answer of the same opening
//   (its request to its last byte, as the page receives it) and the listing's own
//   read and parse in the page;
// - PSS of the web process and of the program's own process: vault open, indexed, after
//   100 listings, then across 1,000 saves and 100 more listings;
// - the 10 MB note: click → text shown, keydown → frame while typing in its middle,
//   beside the same keys typed into a bare textarea in the same page;
// - the 100 MB note: click → text shown, the longest frame gap while typing, and the
//   last key → "저장됨".
// Every figure is taken from page-side clocks (performance.now) except PSS.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateNote } from '../typing/note.mjs';
import { option, quantile, selenium, sleep, startProgram } from '../page_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { By, Key, until } = selenium;

const binary = option('--binary');
const source = option('--vault');
const out = option('--out', path.join(here, '../out/bigvault'));
const label = option('--label', 'run');
const saves = Number(option('--saves', '1000'));
const listings = Number(option('--listings', '100'));
const skip = new Set((option('--skip', '') ?? '').split(',').filter(Boolean));
if (!binary || !source) throw new Error('usage: bigvault_bench.mjs --binary <mirefolio> --vault <generated vault> [--label name] [--saves n] [--listings n] [--skip memory,ten,hundred]');

const stats = (values) => ({ n: values.length, p50: quantile(values, 0.5), p95: quantile(values, 0.95), max: quantile(values, 1) });
const log = (...parts) => console.log(`[${new Date().toISOString().slice(11, 19)}]`, ...parts);

// ---- processes and memory ----

function children(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch {
      // gone
    }
  }
  return found;
}
const commOf = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
function pssMiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024;
  } catch {
    return null;
  }
}
/** PSS of the program's own process (the core and the shell) and of its web process. */
function memory(driverPid) {
  const program = children(driverPid).find((pid) => commOf(pid) === 'mirefolio');
  if (program === undefined) return null;
  const web = children(program).filter((pid) => commOf(pid).startsWith('WebKitWebProces'));
  const network = children(program).filter((pid) => commOf(pid).startsWith('WebKitNetworkPr'));
  const sum = (pids) => pids.reduce((total, pid) => total + (pssMiB(pid) ?? 0), 0);
  return { core: pssMiB(program), web: sum(web), network: sum(network) };
}

// ---- the vault ----

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mf-bigvault-'));
const vault = path.join(root, 'vault');
const dataHome = path.join(root, 'data');
log(`copying ${source}`);
fs.cpSync(source, vault, { recursive: true });
fs.mkdirSync(dataHome, { recursive: true });
// At the top of the vault, so that their rows show without opening a folder.
const TEN = '000 큰 노트 10MB.md';
const HUNDRED = '000 큰 노트 100MB.md';
const SMALL = '000 작은 노트.md';
const tenText = generateNote({ bytes: 10_000_000, wikilinks: 5000, images: 1000, seed: 21 });
fs.writeFileSync(path.join(vault, TEN), tenText);
fs.writeFileSync(path.join(vault, HUNDRED), generateNote({ bytes: 100_000_000, wikilinks: 50000, images: 10000, seed: 23 }));
fs.writeFileSync(path.join(vault, SMALL), '# 작은 노트\n\n저장 시험.\n');
const noteCount = (dir) => {
  let n = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    if (entry.isDirectory()) n += noteCount(path.join(dir, entry.name));
    else if (entry.name.endsWith('.md')) n += 1;
  }
  return n;
};
const notes = noteCount(vault);
log(`${notes} notes`);

const results = { label, date: new Date().toISOString(), notes, memory: {} };
let program;
let driver;
try {
  program = await startProgram({ binary, vault, dataHome, root, scriptTimeoutMs: 600_000 });
  driver = program.driver;
  const driverProcess = { pid: program.driverPid };
  const probeScript = fs.readFileSync(path.join(here, 'probe.js'), 'utf8');
  const page = (body, ...values) => driver.executeScript(`return (${body})(window.__bigBench, ...arguments);`, ...values);
  const pageAsync = (body, ...values) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; Promise.resolve((${body})(window.__bigBench, ...arguments)).then(done, (e) => done({ error: String(e) }));`,
      ...values,
    );
  const waitPage = async (what, timeoutMs, body, ...values) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await page(body, ...values);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  };

  // A tree row, the tree scrolled down until it is drawn (a long folder draws only the rows
  // near the view).
  const treeRow = async (name) => {
    const css = `nav[aria-label="탐색기"] [data-tree-path="${name}"]`;
    const deadline = Date.now() + 30_000;
    for (;;) {
      const found = await driver.findElements(By.css(css));
      if (found.length > 0) return found[0];
      if (Date.now() > deadline) throw new Error(`no row ${name}`);
      await driver.executeScript(() => {
        const tree = document.querySelector('nav[aria-label="탐색기"]');
        if (tree) tree.scrollTop = tree.scrollTop + tree.clientHeight >= tree.scrollHeight ? 0 : tree.scrollTop + tree.clientHeight / 2;
      });
      await sleep(50);
    }
  };
  const open = await driver.wait(until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="쓰던 노트 폴더 열기"]]')), 30_000);
  await driver.executeScript(probeScript);
  const idle = memory(driverProcess.pid);
  results.memory.startScreen = idle;
  log('start screen', JSON.stringify(idle));

  // ---- folder chosen → explorer shown ----
  await page((probe) => {
    probe.slices = [];
  });
  await page((probe) => probe.when('explorer', () => document.querySelector('nav[aria-label="탐색기"] [data-tree-path]') !== null));
  await open.click();
  const shown = await waitPage('the explorer', 300_000, (probe) => probe.marks['explorer:frame'] !== undefined && probe.marks);
  const opening = await page((probe) => ({ click: probe.clicks.at(-1), calls: probe.calls, slices: probe.slices }));
  const openCall = opening.calls.find((call) => call.name === 'open_vault');
  results.explorer = {
    clickToShown: shown['explorer:frame'] - opening.click,
    clickToRows: shown.explorer - opening.click,
    openVault: openCall.end - openCall.start,
    openVaultHeaders: openCall.headers - openCall.start,
    clickToRequest: openCall.start - opening.click,
    answerToShown: shown['explorer:frame'] - openCall.end,
    slices: opening.slices.filter(([, start]) => start <= shown['explorer:frame']).map(([what, start, ms]) => [what, Math.round(start - opening.click), ms]),
    callsBefore: opening.calls.filter((c) => c.start < shown.explorer).map((c) => [c.name, Math.round(c.start - opening.click), Math.round((c.end ?? NaN) - opening.click)]),
  };
  log('explorer', JSON.stringify(results.explorer));
  results.memory.opened = memory(driverProcess.pid);
  log('memory, vault open', JSON.stringify(results.memory.opened));

  // The first note the page shows (while the first index build runs, unless asked after it).
  const firstNote = async () => {
    await page((probe) => {
      probe.instrumentView();
      probe.slices = [];
      probe.when('first', () => document.querySelector('.cm-content')?.textContent.includes('저장 시험.') ?? false);
      probe.fontLoads = [];
      document.fonts.onloading = (event) => probe.fontLoads.push(['loading', Math.round(performance.now()), event.fontfaces.map((f) => f.family).join(',')]);
      document.fonts.onloadingdone = (event) => probe.fontLoads.push(['done', Math.round(performance.now()), event.fontfaces.map((f) => f.family).join(',')]);
      probe.watchFrames();
    });
    // A long folder draws its rows over a few frames.
    await (await treeRow(SMALL)).click();
    const marks = await waitPage('the first note', 60_000, (probe) => probe.marks['first:frame'] !== undefined && probe.marks);
    await sleep(1000);
    const info = await page((probe) => ({
      click: probe.clicks.at(-1),
      calls: probe.calls.filter((c) => c.start >= probe.clicks.at(-1) - 1),
      slices: probe.slices.filter(([, start]) => start >= probe.clicks.at(-1) - 1),
    }));
    const frames = await page((probe) => {
      const list = probe.gaps.list.slice();
      probe.stopFrames();
      return { gaps: list.map((g) => Math.round(g)).filter((g) => g > 20), fonts: probe.fontLoads };
    });
    results.firstNote = {
      clickToShown: marks['first:frame'] - info.click,
      clickToText: marks.first - info.click,
      frameGapsOver20: frames.gaps,
      fonts: frames.fonts.map(([what, at, family]) => [what, Math.round(at - info.click), family]),
      calls: info.calls.map((c) => [c.name, Math.round(c.start - info.click), c.end === null ? null : Math.round(c.end - info.click)]),
      slices: info.slices.map(([what, start, ms]) => [what, Math.round(start - info.click), ms]),
    };
    log('first note shown', JSON.stringify(results.firstNote));
  };
  if (!skip.has('first') && option('--first-after-index', null) === null) await firstNote();
  // The first index build: an index job waits for it.
  const indexStart = Date.now();
  if (!skip.has('index')) await pageAsync(() => fetch('/ipc/search_notes', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ query: '벤치', scoped: false }) }).then((r) => r.text()).then(() => true));
  results.indexWaitMs = Date.now() - indexStart;
  log(`indexed (waited ${results.indexWaitMs} ms)`);
  results.listingCost = [];
  for (let i = 0; i < 3; i += 1) results.listingCost.push(await pageAsync((probe) => probe.listingCost()));
  log('listing read/parse in the page', JSON.stringify(results.listingCost));
  if (!skip.has('first') && option('--first-after-index', null) !== null) await firstNote();

  const focusListings = async (count) => {
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const before = await page((probe) => probe.callsOf('list_files').length);
      await page(() => window.__mirefolio.dispatch('window-focus-changed', '{"focused":true}'));
      const call = await waitPage('a listing', 60_000, (probe, n) => {
        const calls = probe.callsOf('list_files');
        return calls.length > n && calls.at(-1).end !== null && calls.at(-1);
      }, before);
      times.push(call.end - call.start);
      // The page's own work on the answer (store, explorer) runs after the body is read.
      await pageAsync(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    }
    return stats(times);
  };

  if (!skip.has('memory')) {
    results.listings = await focusListings(listings);
    log(`${listings} listings`, JSON.stringify(results.listings));
    await sleep(30000);
    results.memory.afterListings = memory(driverProcess.pid);
    log('memory, indexed and after the listings', JSON.stringify(results.memory.afterListings));

    // ---- 1,000 saves and 100 listings ----
    await (await treeRow(SMALL)).click();
    await waitPage('the small note', 30_000, () => document.querySelector(`[data-tree-path="${'000 작은 노트.md'}"][aria-current="page"]`) !== null);
    await page((probe) => probe.view().focus());
    const saveTimes = [];
    const every = Math.max(1, Math.floor(saves / listings));
    for (let i = 0; i < saves; i += 1) {
      const before = await page((probe) => probe.callsOf('save').length);
      await driver.actions().sendKeys(i % 2 === 0 ? '가' : Key.BACK_SPACE).keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
      const call = await waitPage('a save', 60_000, (probe, n) => {
        const calls = probe.callsOf('save');
        return calls.length > n && calls.at(-1).end !== null && calls.at(-1);
      }, before);
      saveTimes.push(call.end - call.start);
      if ((i + 1) % every === 0) await focusListings(1);
    }
    results.saves = stats(saveTimes);
    log(`${saves} saves`, JSON.stringify(results.saves));
    await sleep(5000);
    results.memory.afterSaves = memory(driverProcess.pid);
    log('memory, after the saves and listings', JSON.stringify(results.memory.afterSaves));
    // What the collector and the allocator give back once the page is idle.
    await sleep(30000);
    results.memory.afterSavesRested = memory(driverProcess.pid);
    log('memory, 30 s later', JSON.stringify(results.memory.afterSavesRested));
  }

  // ---- the large notes ----
  const openLarge = async (name, firstLine) => {
    await page((probe) => {
      probe.instrumentView();
      probe.slices = [];
    });
    await page((probe, line) => probe.when('note', () => {
      const content = document.querySelector('.cm-content');
      return content !== null && content.textContent.includes(line);
    }), firstLine);
    await (await treeRow(name)).click();
    const marks = await waitPage(name, 600_000, (probe) => probe.marks['note:frame'] !== undefined && probe.marks);
    await sleep(3000);
    const info = await page((probe) => ({
      click: probe.clicks.at(-1),
      calls: probe.calls.filter((c) => c.start >= probe.clicks.at(-1) - 1),
      slices: probe.slices.filter(([, start]) => start >= probe.clicks.at(-1) - 1),
    }));
    const doc = info.calls.find((c) => c.name === 'open_document');
    return {
      clickToShown: marks['note:frame'] - info.click,
      openDocument: doc ? doc.end - doc.start : null,
      answerToShown: doc ? marks['note:frame'] - doc.end : null,
      calls: info.calls.map((c) => [c.name, Math.round(c.start - info.click), c.end === null ? null : Math.round(c.end - info.click)]),
      // The page's long pieces of work after the click: [what, ms after the click, ms].
      slices: info.slices.map(([what, start, ms]) => [what, Math.round(start - info.click), ms]),
    };
  };
  const firstLine = (text) => text.slice(text.indexOf(' ') + 1, text.indexOf('\n'));

  const typeKeys = async (count, gapMs) => {
    const syllables = [...'가나다라마바사아자차카타파하 한글입력'];
    for (let i = 0; i < count; i += 1) {
      await driver.actions().sendKeys(syllables[i % syllables.length]).perform();
      await sleep(gapMs);
    }
  };
  /**
   * Where each editor key's time went, from the trace: per key the ms of each traced phase
   * that started between its keydown and its frame, and the background parse that ran
   * while keys were being typed; the means per key and the slowest keys in detail.
   */
  const profileOf = (keys, trace) => {
    const phases = ['state', 'parse.apply', 'update', 'measure', 'parse.background'];
    const perKey = keys
      .filter((k) => k.into === 'editor' && k.frame !== null)
      .map((k) => {
        const end = k.at + k.frame;
        const row = { frame: Math.round(k.frame), waited: Math.round(k.at - k.stamp) };
        for (const phase of phases) row[phase] = 0;
        for (const [what, start, ms] of trace) if (start >= k.at - 0.5 && start < end && what in row) row[what] += ms;
        return row;
      });
    const mean = (name) => perKey.reduce((a, r) => a + r[name], 0) / Math.max(1, perKey.length);
    const background = trace.filter(([what]) => what === 'parse.background');
    return {
      keys: perKey.length,
      meanPerKey: Object.fromEntries(['frame', 'waited', ...phases].map((p) => [p, Number(mean(p).toFixed(2))])),
      fromEventStamp: stats(keys.filter((k) => k.into === 'editor' && k.frame !== null).map((k) => k.at + k.frame - k.stamp)),
      background: { runs: background.length, ms: stats(background.map(([, , ms]) => ms)), treeEnds: background.map(([, , , tree]) => tree) },
      applies: stats(trace.filter(([what]) => what === 'parse.apply').map(([, , ms]) => ms)),
      slowest: [...perKey].sort((a, b) => b.frame - a.frame).slice(0, 8),
    };
  };
  const typing = async (into, count, gapMs) => {
    await page((probe, which) => {
      if (which === 'textarea') {
        let area = document.getElementById('bench-textarea');
        if (!area) {
          area = document.createElement('textarea');
          area.id = 'bench-textarea';
          area.style.cssText = 'position:fixed;right:8px;bottom:40px;width:360px;height:120px;z-index:9999';
          document.body.append(area);
        }
        area.value = '';
        area.focus();
      } else probe.view().focus();
      probe.keys = [];
      probe.recordKeys = true;
    }, into);
    await typeKeys(count, gapMs);
    await sleep(500);
    return page((probe) => {
      probe.recordKeys = false;
      probe.profiledKeys?.push(...probe.keys);
      return probe.keys.map((k) => k.frame);
    });
  };
  const toMiddle = () =>
    page((probe) => {
      const view = probe.view();
      const line = view.state.doc.lineAt(Math.floor(view.state.doc.length / 2));
      view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
      view.focus();
    });

  if (!skip.has('ten')) {
    results.ten = await openLarge(TEN, firstLine(tenText));
    log('10 MB shown', JSON.stringify(results.ten));
    await sleep(3000);
    await toMiddle();
    await sleep(2000);
    const profiled = await page((probe) => {
      probe.trace = [];
      probe.profiledKeys = [];
      return probe.traceView();
    });
    const editor = [];
    const area = [];
    for (let round = 0; round < 5; round += 1) {
      editor.push(...(await typing('editor', 20, 60)));
      area.push(...(await typing('textarea', 20, 60)));
    }
    results.ten.typing = { editor: stats(editor), textarea: stats(area) };
    if (profiled) results.ten.typing.profile = profileOf(...(await page((probe) => [probe.profiledKeys, probe.trace])));
    log('10 MB typing', JSON.stringify(results.ten.typing));
    results.memory.ten = memory(driverProcess.pid);
  }

  if (!skip.has('hundred')) {
    const hundredText = fs.readFileSync(path.join(vault, HUNDRED), 'utf8');
    results.hundred = await openLarge(HUNDRED, firstLine(hundredText));
    log('100 MB shown', JSON.stringify(results.hundred));
    results.memory.hundred = memory(driverProcess.pid);
    await sleep(3000);
    await toMiddle();
    await sleep(2000);
    const savesBefore = await page((probe) => probe.callsOf('save').length);
    const profiled = await page((probe) => {
      probe.trace = [];
      probe.profiledKeys = [];
      return probe.traceView();
    });
    await page((probe) => probe.watchFrames());
    await page((probe) => {
      probe.slices = [];
      probe.totals = {};
    });
    const frames = await typing('editor', 20, 150);
    const lastKey = await page((probe) => probe.keys.at(-1)?.at ?? performance.now());
    await page((probe) => probe.when('saving', () => probe.saveState() === 'saving'));
    await page((probe) => probe.when('saved', () => probe.saveState() === 'saved'));
    const saved = await waitPage('the 100 MB autosave', 300_000, (probe) => probe.marks.saved !== undefined && probe.marks.saved);
    const gaps = await page((probe) => probe.stopFrames());
    const saveCalls = await page((probe, n) => probe.callsOf('save').slice(n), savesBefore);
    const after = await page((probe, at) => ({
      saving: probe.marks.saving,
      calls: probe.calls.filter((c) => c.start >= at - 3000),
      slices: probe.slices.filter(([, start]) => start >= at - 3000),
      totals: probe.totals,
    }), lastKey);
    results.hundred.typing = {
      keyToFrame: stats(frames),
      frameGaps: gaps,
      lastKeyToSaved: saved - lastKey,
      saves: saveCalls.map((c) => [Math.round(c.start - lastKey), c.end === null ? null : Math.round(c.end - c.start)]),
      // Where the time after the last key went: the save state "saving" (the autosave asked),
      // the calls [name, start, end] and the page's long pieces of work [what, start, ms], in ms
      // after the last key, and the page's encoding of the text going to the core.
      lastKeyToSaving: after.saving === undefined ? null : Math.round(after.saving - lastKey),
      calls: after.calls.map((c) => [c.name, Math.round(c.start - lastKey), c.end === null ? null : Math.round(c.end - lastKey)]),
      slices: after.slices.map(([what, start, ms]) => [what, Math.round(start - lastKey), ms]),
      totals: Object.fromEntries(Object.entries(after.totals).map(([what, t]) => [what, { n: t.n, ms: Math.round(t.ms) }])),
    };
    if (profiled) results.hundred.typing.profile = profileOf(...(await page((probe) => [probe.profiledKeys, probe.trace])));
    // What ran in each gap of over 100 ms: the traced phases and the page's long pieces of work.
    if (gaps !== null) {
      const { trace, slices } = await page((probe) => ({ trace: probe.trace, slices: probe.slices }));
      const inGap = ([, start, ms], end, gap) => start < end && start + ms > end - gap;
      results.hundred.typing.longGaps = (gaps.long ?? []).map(([end, gap]) => ({
        gap: Math.round(gap),
        traced: trace.filter((entry) => inGap(entry, end, gap) && entry[2] >= 5).map(([what, , ms]) => [what, Math.round(ms)]),
        slices: slices.filter(([, start, ms]) => start < end && start + ms > end - gap).map(([what, , ms]) => [what, ms]),
      }));
      delete gaps.long;
    }
    log('100 MB typing', JSON.stringify(results.hundred.typing));
    results.memory.hundredAfterTyping = memory(driverProcess.pid);
  }

  fs.mkdirSync(out, { recursive: true });
  const file = path.join(out, `${label}.json`);
  fs.writeFileSync(file, `${JSON.stringify(results, null, 2)}\n`);
  log(`results in ${file}`);
} finally {
  if (program) await program.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
