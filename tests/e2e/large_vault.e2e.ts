// A generated vault of 20,000 notes in the real program: the explorer shows it, a note
// clicked while the first index build runs is shown within 300 ms (page clocks: the click
// to the frame after the editor holds the note's text), and typing in it is saved while
// another process keeps appending to other notes.

import { spawn, type ChildProcess } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e } from './harness';
import { openVault, readNote, row, saveState, selenium, typeAtEnd, waitForDisk, waitUntil } from './page';

const { until } = selenium;

const NOTES = 20_000;
const words = ['회의', '정리', '노트', '서재', '링크', '생각', '기록', '작업', 'plan', 'review', 'draft', 'index'];

/** Notes of 1–5 KB in folders two and three deep, with wikilinks, the same bytes on every run. */
function generateVault(root: string): void {
  let seed = 42;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const word = () => words[Math.floor(next() * words.length)];
  for (let i = 0; i < NOTES; i += 1) {
    const folder = `폴더 ${i % 40}/묶음 ${i % 7}${i % 3 === 0 ? `/안쪽 ${i % 5}` : ''}`;
    const size = 1000 + Math.floor(next() * 4000);
    let body = `# 노트 ${i}\n\n`;
    while (body.length < size / 2) body += `${word()} ${word()} [[노트 ${Math.floor(next() * NOTES)}]] ${word()}.\n`;
    fs.mkdirSync(path.join(root, folder), { recursive: true });
    fs.writeFileSync(path.join(root, folder, `노트 ${i}.md`), body);
  }
}

/** Appends a line to another note every 200 ms until it is stopped. */
function startAppender(root: string): ChildProcess {
  const script = `
    const fs = require('fs');
    const path = require('path');
    let i = 0;
    setInterval(() => {
      i += 1;
      fs.appendFileSync(path.join(${JSON.stringify(root)}, '폴더 ' + (i % 40), '묶음 ' + (i % 7), '노트 ' + (i * 280 + 1) % ${NOTES} + '.md'), 'appended ' + i + '\\n');
    }, 200);`;
  return spawn(process.execPath, ['-e', script], { stdio: 'ignore' });
}

// Stamps the click and the first frame after the editor holds the note's text, both on
// the page's clock, and asks an index job (a search) just before the click: it stays
// unanswered while the first index build holds the index.
const PROBE = `
  const [first] = arguments;
  const probe = { click: null, shown: null, searchDone: null, searchAsked: performance.now(), calls: [] };
  window.__mfLargeVault = probe;
  const fetchNow = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const call = { name: String(url), start: performance.now(), end: null };
    probe.calls.push(call);
    return fetchNow(url, init).then((answer) => ((call.end = performance.now()), answer));
  };
  fetch('/ipc/search_notes', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"query":"회의","scoped":false}' })
    .then((r) => r.text()).then(() => (probe.searchDone = performance.now()), () => (probe.searchDone = performance.now()));
  document.addEventListener('click', () => { if (probe.click === null) probe.click = performance.now(); }, true);
  const observer = new MutationObserver(() => {
    const content = document.querySelector('.cm-content');
    if (probe.click === null || content === null || !content.textContent.includes(first)) return;
    observer.disconnect();
    requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => (probe.shown = performance.now()); c.port2.postMessage(null); });
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });`;

describe('a vault of 20,000 notes', () => {
  e2e(
    'a note clicked during the first index build shows at once, and typing is saved while other notes change',
    async (app) => {
      const driver = app.driver;
      generateVault(app.vault);
      const note = '시작 노트.md';
      fs.writeFileSync(path.join(app.vault, note), '# 시작 노트\n\n첫 줄입니다.\n');

      await openVault(app);
      const target = await driver.wait(until.elementLocated(row(note)), 30_000);
      await driver.executeScript(PROBE, '첫 줄입니다.');
      await target.click();
      const probe = await waitUntil(
        'the clicked note to show',
        async () => {
          const p = (await driver.executeScript('return window.__mfLargeVault')) as {
            click: number | null;
            shown: number | null;
            searchDone: number | null;
            searchAsked: number;
            calls: { name: string; start: number; end: number | null }[];
          };
          return p.shown !== null ? p : undefined;
        },
        30_000,
      );
      // The index job asked before the click was still waiting for the first build then.
      expect(probe.searchDone === null || probe.searchDone > probe.shown!).toBe(true);
      // What the core took is told apart from the page's own share in a failure.
      const calls = probe.calls
        .filter((call) => call.start >= probe.click!)
        .map((call) => `${call.name} ${Math.round(call.start - probe.click!)}–${call.end === null ? '…' : Math.round(call.end - probe.click!)} ms`);
      expect(probe.shown! - probe.click!, `click → shown; the core's answers after the click: ${calls.join(', ')}`).toBeLessThanOrEqual(300);

      const appender = startAppender(app.vault);
      try {
        await typeAtEnd(driver, '더 씁니다');
        await waitUntil('"저장됨"', async () => ((await saveState(driver)) === '저장됨' ? true : undefined), 30_000);
        await waitForDisk(app.vault, note, '# 시작 노트\n\n첫 줄입니다.\n더 씁니다');
        // Keep typing while the other notes go on changing: every save lands.
        await typeAtEnd(driver, ' 그리고 더');
        await waitUntil('"저장됨" again', async () => ((await saveState(driver)) === '저장됨' ? true : undefined), 30_000);
        expect(readNote(app.vault, note)).toBe('# 시작 노트\n\n첫 줄입니다.\n더 씁니다 그리고 더');
      } finally {
        appender.kill();
      }
    },
    150_000,
  );
});
