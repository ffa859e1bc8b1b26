// The 100k-vault benchmark in the real program (run.sh runs it under Xvfb with a session bus):
// the page driven as a user would, every command it sends timed in the page (a wrapper around
// its fetch), beside the baselines of the same run.
//
//   1. folder chosen -> explorer shown (the first rows of the tree on screen), against the
//      core's own open_vault of the same vault (mf_session_bench open, measured by run.sh);
//   2. click -> note shown while the first index build runs, against the same click once the
//      build is done;
//   3. memory (PSS) of the program's UI process (the core) and its web process with the vault
//      open and indexed, after 100 listings, after the saves and 100 more listings;
//   4. saves (`save` through the bridge, as the editor sends them) while another program
//      appends to another note every second, against the same saves with nobody writing;
//      meanwhile the page answers each vault-changed with its listing and check.
//
// Results: bench/out/bigcore/NAME.json and a table on standard output.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { option, quantile, selenium, sleep, startProgram } from '../page_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { By, until } = selenium;

const binary = option('--binary');
const vault = option('--vault');
const coreOpenMs = Number(option('--core-open-ms', 'NaN'));
const label = option('--label', 'run');
const saves = Number(option('--saves', '1000'));
const quietSaves = Number(option('--quiet-saves', '100'));
const listings = Number(option('--listings', '100'));
const saveLimitMs = Number(option('--save-limit-s', '900')) * 1000;
const out = option('--out', path.join(here, '../out/bigcore'));
if (!binary || !vault) throw new Error('usage: core_bench.mjs --binary B --vault DIR [--core-open-ms MS]');

const stats = (values) => ({
  n: values.length,
  p50: quantile(values, 0.5),
  p95: quantile(values, 0.95),
  p99: quantile(values, 0.99),
  max: quantile(values, 1),
});
const round = (v) => (v === null || v === undefined ? null : Math.round(v * 10) / 10);

// ---- processes and their memory ----

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

function pssMib(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`);
  const match = rollup && /^Pss:\s+(\d+) kB/m.exec(rollup);
  return match ? Number(match[1]) / 1024 : null;
}

function processTable() {
  const table = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    const stat = readText(`/proc/${pid}/stat`);
    if (!stat) continue;
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    table.push({ pid: Number(pid), ppid, comm });
  }
  return table;
}

// The program that uses this data home, and its web processes.
function programProcesses(dataHome) {
  const table = processTable();
  const program = table.find(
    (p) => p.comm.startsWith('mirefolio') && (readText(`/proc/${p.pid}/environ`) ?? '').includes(`XDG_DATA_HOME=${dataHome}\0`),
  );
  if (!program) throw new Error('the program is not running');
  const web = table.filter((p) => p.ppid === program.pid && p.comm.startsWith('WebKitWebProces'));
  const network = table.filter((p) => p.ppid === program.pid && p.comm.startsWith('WebKitNetworkPr'));
  return { core: program.pid, web: web.map((p) => p.pid), network: network.map((p) => p.pid) };
}

// Sampled once the last command's memory has been given back (after a second).
async function memory(dataHome) {
  await sleep(1500);
  const procs = programProcesses(dataHome);
  const sum = (pids) => pids.reduce((total, pid) => total + (pssMib(pid) ?? 0), 0);
  return { core: round(pssMib(procs.core)), web: round(sum(procs.web)), network: round(sum(procs.network)) };
}

// ---- the run ----

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mf-bigcore-'));
const dataHome = path.join(root, 'data');
const trace = path.join(root, 'calls.txt');
fs.mkdirSync(dataHome, { recursive: true });

// Appends a line to one note every second, never to `spare`.
function outsideWriter(notes, spare) {
  let n = 0;
  const timer = setInterval(() => {
    let note;
    do note = notes[Math.floor(Math.random() * notes.length)];
    while (note === spare);
    fs.appendFileSync(path.join(vault, note), `\n바깥에서 덧붙인 줄 ${n++}\n`);
  }, 1000);
  return { stop: () => clearInterval(timer), count: () => n };
}

// Root-level notes of the vault, to click and to write to.
const rootNotes = fs
  .readdirSync(vault)
  .filter((name) => name.endsWith('.md'))
  .sort();

const results = { label, date: new Date().toISOString(), vault, coreOpenMs };
fs.mkdirSync(out, { recursive: true });
const progress = (what) => {
  console.error(`[${new Date().toISOString().slice(11, 19)}] ${what}`);
  fs.writeFileSync(path.join(out, `${label}.json`), `${JSON.stringify(results, null, 2)}\n`);
};
let program;
let driver;
// The busy phase's saves, the page's calls and its thread's stretches without a timer, for
// telling where a save's answer waited in the page.
let busySaveWindows = [];
let busyPageCalls = [];
let busyStretches = [];
try {
  // The program inherits the driver's environment.
  process.env.MIREFOLIO_TEST_CALL_TRACE = trace;
  program = await startProgram({ binary, vault, dataHome, root, scriptTimeoutMs: 600_000 });
  driver = program.driver;
  const pageAsync = (body, ...values) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve((${body})(...arguments)).then(done, (e) => done({ error: String(e) }));`,
      ...values,
    );
  await driver.wait(until.elementLocated(By.xpath('//button[span[1][normalize-space(.)="쓰던 노트 폴더 열기"]]')), 30_000);
  results.memoryAtStart = await memory(dataHome);

  // Every command the page sends, with its start and end in the page's clock.
  await driver.executeScript(`
    const calls = [];
    // Stretches of 25 ms or more in which the page's thread ran no timer: [start, ms].
    const busy = [];
    window.__bigcore = { calls, busy };
    let tick = performance.now();
    setInterval(() => {
      const now = performance.now();
      if (now - tick >= 25) busy.push([tick, now - tick]);
      if (busy.length > 50000) busy.splice(0, 25000);
      tick = now;
    }, 5);
    const inner = window.fetch;
    window.fetch = async function (input, init) {
      const target = String(input && input.url ? input.url : input);
      const entry = { name: target.replace(/^.*\\/(ipc|host)\\//, ''), start: performance.now(), end: null, bytes: null,
        read: null, settled: null, painted: null };
      calls.push(entry);
      const answer = await inner.call(this, input, init);
      entry.end = performance.now();
      // The page's own work on the answer: its body read (and parsed, for json), then what
      // ran on the thread before the next task (store, React), then the next frame.
      for (const how of ['json', 'text', 'arrayBuffer']) {
        const read = answer[how].bind(answer);
        answer[how] = () => read().then((body) => {
          entry.read = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            entry.settled = performance.now();
            requestAnimationFrame(() => {
              const after = new MessageChannel();
              after.port1.onmessage = () => (entry.painted = performance.now());
              after.port2.postMessage(null);
            });
          };
          channel.port2.postMessage(null);
          return body;
        });
      }
      return answer;
    };
  `);
  const callsBetween = async (from, to) =>
    (await driver.executeScript('return window.__bigcore.calls')).filter(
      (c) => c.start >= from && (to === null || c.start <= to),
    );

  // 1. Folder chosen -> explorer shown. The chooser answers at once (test seam).
  const opened = await pageAsync(async () => {
    const button = [...document.querySelectorAll('button')].find(
      (b) => b.querySelector('span')?.textContent.trim() === '쓰던 노트 폴더 열기',
    );
    const start = performance.now();
    button.click();
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (;;) {
      await frame();
      if (document.querySelector('nav[aria-label="탐색기"] [data-tree-path]')) break;
      if (performance.now() - start > 300_000) throw new Error('no explorer');
    }
    return { start, shown: performance.now() - start };
  });
  results.explorerMs = round(opened.shown);
  results.explorerCalls = (await callsBetween(opened.start, null)).map((c) => ({
    name: c.name,
    at: round(c.start - opened.start),
    ms: round(c.end === null ? null : c.end - c.start),
  }));
  results.memoryOpen = await memory(dataHome);
  progress(`explorer shown after ${results.explorerMs} ms`);

  // 2. Click -> note shown while the first index build runs.
  const clickNote = (name) =>
    pageAsync(async (target) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const start = performance.now();
      let row;
      // A long folder draws only the rows near the view: the tree is scrolled down until
      // the row is drawn.
      const tree = document.querySelector('nav[aria-label="탐색기"]');
      for (;;) {
        row = document.querySelector(`nav[aria-label="탐색기"] [data-tree-path="${CSS.escape(target)}"]`);
        if (row) break;
        await frame();
        if (tree) tree.scrollTop = tree.scrollTop + tree.clientHeight >= tree.scrollHeight ? 0 : tree.scrollTop + tree.clientHeight / 2;
        if (performance.now() - start > 30_000) throw new Error(`no row ${target}`);
      }
      row.scrollIntoView({ block: 'center' });
      const clicked = performance.now();
      row.click();
      for (;;) {
        await frame();
        const current = document.querySelector(
          `nav[aria-label="탐색기"] [data-tree-path="${CSS.escape(target)}"][aria-current="page"]`,
        );
        const content = document.querySelector('.cm-content');
        if (current && content && content.textContent.length > 0) break;
        if (performance.now() - clicked > 120_000) throw new Error('the note did not show');
      }
      return { start: clicked, shown: performance.now() - clicked };
    }, name);
  const firstNote = rootNotes[Math.floor(rootNotes.length / 3)];
  const secondNote = rootNotes[Math.floor((2 * rootNotes.length) / 3)];
  const during = await clickNote(firstNote);
  results.clickDuringBuildMs = round(during.shown);
  // The commands sent between a click and the note on screen, from the click on.
  const clickCalls = async (click) =>
    (await callsBetween(click.start, click.start + click.shown)).map((c) => ({
      name: c.name,
      at: round(c.start - click.start),
      ms: round(c.end === null ? null : c.end - c.start),
    }));
  results.clickDuringBuildCalls = await clickCalls(during);

  // One command `count` times, each sent when the previous one answered.
  const timedCalls = (name, count) =>
    pageAsync(
      async (command, n) => {
        const times = [];
        for (let i = 0; i < n; i += 1) {
          const start = performance.now();
          const answer = await fetch(`/ipc/${command}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
          await answer.text();
          times.push(performance.now() - start);
        }
        return times;
      },
      name,
      count,
    );
  // The bridge's own round trip: a command that only looks at the session.
  const roundTrips = (count) => timedCalls('lost_edit', count);
  results.roundTripDuringBuild = stats(await roundTrips(20));
  // The build is done when an index command answers (it waits for the index's lock).
  const built = await pageAsync(async () => {
    const start = performance.now();
    const answer = await fetch('/ipc/folder_info', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: '' }),
    });
    await answer.text();
    return performance.now() - start;
  });
  results.indexBuiltAfterClickMs = round(built);
  progress(`note shown ${results.clickDuringBuildMs} ms after the click; index built ${round(built)} ms later`);
  results.memoryIndexed = await memory(dataHome);
  results.roundTripIdle = stats(await roundTrips(20));
  const after = await clickNote(secondNote);
  results.clickIdleMs = round(after.shown);
  results.clickIdleCalls = await clickCalls(after);
  const back = await clickNote(firstNote);
  results.clickIdleAgainMs = round(back.shown);

  // 3. Listings, as the page asks for them.
  const listAll = (count) => timedCalls('list_files', count);
  results.listings = stats(await listAll(listings));
  results.memoryAfterListings = await memory(dataHome);
  progress(`listings p50 ${round(results.listings.p50)} ms`);

  // 4. Saves of the open note, each after the previous one answered, as the editor's queue
  //    sends them; first with nobody else writing, then beside the outside writer.
  // Each save is sent after the previous one answered, as the editor's queue sends them, in
  // blocks of 10 per script; a run stops early after `limitMs`.
  const saveBlock = (count, gapMs, from) =>
    pageAsync(
      async (n, gap, offset) => {
        const content = document.querySelector('.cm-content');
        const base = window.__bigcoreBase ?? (window.__bigcoreBase = content ? content.textContent : '');
        const times = [];
        const windows = [];
        for (let i = 0; i < n; i += 1) {
          const text = `${base}\n저장 ${offset + i}\n`;
          const start = performance.now();
          const answer = await fetch('/ipc/save', {
            method: 'POST',
            headers: { 'content-type': 'application/json' },
            body: JSON.stringify({ text, explicit: false }),
          });
          const body = await answer.text();
          const end = performance.now();
          if (!answer.ok || !body.includes('"saved"')) throw new Error(`save ${i}: ${body}`);
          times.push(end - start);
          windows.push([start, end]);
          await new Promise((r) => setTimeout(r, gap));
        }
        return { times, windows };
      },
      count,
      gapMs,
      from,
    );
  const saveRun = async (count, gapMs, from, limitMs) => {
    const all = { times: [], windows: [] };
    const began = Date.now();
    while (all.times.length < count && Date.now() - began < limitMs) {
      const block = await saveBlock(Math.min(10, count - all.times.length), gapMs, from + all.times.length);
      if (block.error) throw new Error(block.error);
      all.times.push(...block.times);
      all.windows.push(...block.windows);
      console.error(`  ${all.times.length} saves, p50 ${round(quantile(all.times, 0.5))} max ${round(quantile(all.times, 1))} ms`);
    }
    return all;
  };
  // The note the saves go to is the open one (secondNote's row was clicked last: firstNote).
  const quiet = await saveRun(quietSaves, 100, 0, 300_000);
  results.savesQuiet = stats(quiet.times);
  const writer = outsideWriter(rootNotes, firstNote);
  const busyStart = await driver.executeScript('return performance.now()');
  const busy = await saveRun(saves, 100, quietSaves, saveLimitMs);
  writer.stop();
  const busyCalls = await callsBetween(busyStart, null);
  results.outsideChanges = writer.count();
  results.savesBusy = stats(busy.times);
  const pageListings = busyCalls.filter((c) => c.name === 'list_files' && c.end !== null);
  results.pageListingsDuringSaves = stats(pageListings.map((c) => c.end - c.start));
  results.pageChecksDuringSaves = stats(
    busyCalls.filter((c) => c.name === 'check_external' && c.end !== null).map((c) => c.end - c.start),
  );
  // Saves that ran while one of the page's listings did.
  const overlapping = busy.windows
    .map(([s, e], i) => ({ ms: busy.times[i], overlaps: pageListings.some((c) => c.start < e && c.end > s) }))
    .filter((s) => s.overlaps)
    .map((s) => s.ms);
  results.savesOverlappingListings = stats(overlapping);
  busySaveWindows = busy.windows;
  busyPageCalls = busyCalls;
  busyStretches = (await driver.executeScript('return window.__bigcore.busy')).filter(([t]) => t >= busyStart);
  progress(`saves beside the writer: p99 ${round(results.savesBusy.p99)} ms`);
  await sleep(2000);
  results.listingsAfterSaves = stats(await listAll(listings));
  await sleep(1000);
  results.memoryAfterSaves = await memory(dataHome);
} finally {
  if (program) await program.stop();
  // This side of the bridge: from the main loop getting a call to the answer handed back.
  if (fs.existsSync(trace)) {
    const calls = fs
      .readFileSync(trace, 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => {
        const [name, received, answered, finished] = l.split('\t');
        return { name, received: Number(received), answered: Number(answered), finished: Number(finished) };
      });
    const byName = (name) => calls.filter((c) => c.name === name);
    const saves = byName('save');
    const own = saves.slice(Math.max(0, saves.length - (results.savesQuiet?.n ?? 0) - (results.savesBusy?.n ?? 0)));
    const quietN = results.savesQuiet?.n ?? 0;
    results.program = {
      savesQuiet: stats(own.slice(0, quietN).map((c) => c.finished)),
      savesBusy: stats(own.slice(quietN).map((c) => c.finished)),
      listFiles: stats(byName('list_files').map((c) => c.finished)),
      checkExternal: stats(byName('check_external').map((c) => c.finished)),
      openDocument: stats(byName('open_document').map((c) => c.finished)),
      openVault: stats(byName('open_vault').map((c) => c.finished)),
    };
    // Where each busy save's page-only time went: the time between the program handing its
    // answer back (save start + program time, near enough) and the page getting it, split by
    // what of the page's listings (body read and parse, store and React, the next frame)
    // and its checks overlapped that stretch.
    const busyOwn = own.slice(quietN);
    const phases = (c) => [
      ['list_files body read', c.end, c.read],
      ['list_files handled (store, React)', c.read, c.settled],
      ['list_files next frame', c.settled, c.painted],
    ];
    const overlap = (a0, a1, b0, b1) => Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
    const split = {};
    let pageOnly = 0;
    let slow = 0;
    busySaveWindows.forEach(([start, end], i) => {
      const program = busyOwn[i]?.finished;
      if (program === undefined) return;
      const from = start + program;
      if (end - from < 20) return;
      slow += 1;
      pageOnly += end - from;
      let named = 0;
      for (const call of busyPageCalls) {
        if (call.end === null) continue;
        const list = call.name === 'list_files' ? phases(call) : [[`${call.name} answer handled`, call.end, call.settled]];
        for (const [what, a, b] of list) {
          if (a === null || b === null) continue;
          const ms = overlap(from, end, a, b);
          if (ms > 0) {
            split[what] = (split[what] ?? 0) + ms;
            named += ms;
          }
        }
      }
      const stalled = busyStretches.reduce((sum, [t, ms]) => sum + overlap(from, end, t, t + ms), 0);
      split['page thread stalled (no timer ran), all causes'] = (split['page thread stalled (no timer ran), all causes'] ?? 0) + stalled;
      split['not covered by a named phase'] = (split['not covered by a named phase'] ?? 0) + Math.max(0, end - from - named);
    });
    results.pageOnlyOfBusySaves = {
      savesOver20msPageOnly: slow,
      pageOnlyMs: round(pageOnly),
      byPhaseMs: Object.fromEntries(Object.entries(split).map(([k, v]) => [k, round(v)])),
      pageOnlyP99: round(quantile(busySaveWindows.map(([s, e], i) => e - s - (busyOwn[i]?.finished ?? 0)), 0.99)),
    };
    const listed = busyPageCalls.filter((c) => c.name === 'list_files' && c.read !== null && c.settled !== null);
    results.pageListingPhases = {
      bodyRead: stats(listed.map((c) => c.read - c.end)),
      handled: stats(listed.map((c) => c.settled - c.read)),
      nextFrame: stats(listed.filter((c) => c.painted !== null).map((c) => c.painted - c.settled)),
    };
    results.pageStalls = stats(busyStretches.map(([, ms]) => ms));
    fs.mkdirSync(out, { recursive: true });
    fs.copyFileSync(trace, path.join(out, `${label}.calls.txt`));
  }
  // The program's log (its save lines carry each save's own time) is kept beside the results.
  const logs = path.join(dataHome, 'app.mirefolio.desktop', 'logs');
  if (fs.existsSync(logs)) {
    fs.mkdirSync(out, { recursive: true });
    for (const file of fs.readdirSync(logs)) fs.copyFileSync(path.join(logs, file), path.join(out, `${label}.${file}`));
  }
  fs.rmSync(root, { recursive: true, force: true });
}

progress('done');

const line = (what, value, baseline, goal) => console.log(`| ${what} | ${value} | ${baseline ?? ''} | ${goal ?? ''} |`);
console.log('| measurement | result | baseline | goal |');
console.log('|---|---:|---:|---|');
line('folder chosen -> explorer shown (ms)', results.explorerMs, `${coreOpenMs} (core open_vault)`,
  `<= 3x: ${round(results.explorerMs / coreOpenMs)}x`);
line('click -> note shown, first index build running (ms)', results.clickDuringBuildMs,
  `${results.clickIdleMs} / ${results.clickIdleAgainMs} (index built)`, '<= 300 ms');
line('save p50 / p95 / p99 / max, outside writer (ms)',
  `${round(results.savesBusy.p50)} / ${round(results.savesBusy.p95)} / ${round(results.savesBusy.p99)} / ${round(results.savesBusy.max)}`,
  `${round(results.savesQuiet.p50)} / ${round(results.savesQuiet.p95)} / ${round(results.savesQuiet.p99)} (nobody writing)`,
  'p99 <= 50 ms');
line('saves that overlapped a page listing: p50 / max (ms)',
  `${round(results.savesOverlappingListings.p50)} / ${round(results.savesOverlappingListings.max)} (${results.savesOverlappingListings.n})`, '', '');
line('page listings during the saves p50 / max (ms)',
  `${round(results.pageListingsDuringSaves.p50)} / ${round(results.pageListingsDuringSaves.max)} (${results.pageListingsDuringSaves.n})`, '', '');
line('list_files p50 / max (ms)', `${round(results.listings.p50)} / ${round(results.listings.max)}`, '', '');
for (const [what, m] of [
  ['start screen', results.memoryAtStart],
  ['vault open', results.memoryOpen],
  ['indexed', results.memoryIndexed],
  [`after ${listings} listings`, results.memoryAfterListings],
  [`after ${quietSaves + saves} saves and ${listings} more listings`, results.memoryAfterSaves],
]) {
  line(`PSS core / web (MiB), ${what}`, `${m.core} / ${m.web}`, '', 'core <= 400');
}
console.log(`outside changes: ${results.outsideChanges}; index built ${results.indexBuiltAfterClickMs} ms after the click`);
if (results.pageOnlyOfBusySaves) console.log('page-only time of the busy saves:', JSON.stringify(results.pageOnlyOfBusySaves));
if (results.pageListingPhases) console.log('page listing phases:', JSON.stringify(results.pageListingPhases));
if (results.program) {
  for (const [what, s] of Object.entries(results.program)) {
    console.log(`program side, ${what}: n ${s.n} p50 ${s.p50} p95 ${s.p95} p99 ${s.p99} max ${s.max} ms`);
  }
}
