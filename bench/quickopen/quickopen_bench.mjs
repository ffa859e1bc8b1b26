// Quick open in the real WebKitGTK window (run.sh runs it under Xvfb with a session bus):
// a generated vault of many notes is opened, quick open is shown with Ctrl+O, and queries
// are typed one key at a time and erased again. Per key: keydown to the first frame after
// the list changed (a MutationObserver on the list, then requestAnimationFrame), and the
// page's own work for it (keydown to the end of the list's change).

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openVaultFromStart, option, quantile, selenium, sleep, startProgram } from '../page_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { By, Key, until } = selenium;

const binary = option('--binary');
const vault = option('--vault');
const rounds = Number(option('--rounds', '5'));
const label = option('--label', 'run');
const out = option('--out', path.join(here, '../out/quickopen'));
if (!binary || !vault) throw new Error('usage: quickopen_bench.mjs --binary <mirefolio> --vault <folder> [--rounds n] [--label text]');

// Typed key by key, then erased key by key: a common two-syllable word, a name narrowed to one
// note, an English word, a folder path, and letters that only the in-order match can place.
const QUERIES = ['회의', '지난주 48531', 'meeting', '연구 1591/', 'qzx'];

const stats = (values) => ({
  n: values.length,
  mean: values.reduce((a, b) => a + b, 0) / Math.max(1, values.length),
  p50: quantile(values, 0.5),
  p95: quantile(values, 0.95),
  max: quantile(values, 1),
});

// Put into the page: stamps each keydown in the quick-open field and the list's next change;
// and a bare field of the page's own, whose keydown to the next frame after its input is the
// browser's own cost of a key and a frame.
const PROBE = `
window.__quickOpenBench = (() => {
  const keys = [];
  const bare = [];
  let pending = null;
  const field = () => document.querySelector('input[aria-label="노트 찾기"]');
  const list = () => document.querySelector('[data-mf-quick-open-list]');
  let observer = null;
  return {
    attach() {
      field().addEventListener('keydown', () => {
        pending = { at: performance.now(), own: null, frame: null };
        keys.push(pending);
      }, true);
      observer = new MutationObserver(() => {
        const key = pending;
        if (key === null || key.own !== null) return;
        key.own = performance.now() - key.at;
        requestAnimationFrame(() => { key.frame = performance.now() - key.at; });
      });
      observer.observe(list(), { childList: true, subtree: true, characterData: true });
    },
    take() { const taken = keys.splice(0); pending = null; return taken; },
    bareField() {
      const input = document.createElement('input');
      input.setAttribute('data-bench-bare', '');
      input.style.cssText = 'position:fixed;left:0;bottom:0;width:200px;z-index:100';
      let key = null;
      input.addEventListener('keydown', () => { key = { at: performance.now(), frame: null }; bare.push(key); }, true);
      input.addEventListener('input', () => {
        const current = key;
        if (current !== null) requestAnimationFrame(() => { current.frame = performance.now() - current.at; });
      });
      document.body.append(input);
    },
    takeBare() { return bare.splice(0); },
    rows() { return list().querySelectorAll('[data-mf-row]').length; },
  };
})();`;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mf-quickopen-'));
const dataHome = path.join(root, 'data');
fs.mkdirSync(dataHome, { recursive: true });

const session = await startProgram({ binary, vault, dataHome, root });
const driver = session.driver;
try {
  const opening = performance.now();
  await openVaultFromStart(driver, 'nav[aria-label="탐색기"] [data-tree-path]', 300_000);
  const openMs = performance.now() - opening;
  await sleep(3000);

  const page = (body, ...values) => driver.executeScript(`return (${body})(window.__quickOpenBench, ...arguments);`, ...values);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  const field = await driver.wait(until.elementLocated(By.css('input[aria-label="노트 찾기"]')), 30_000);
  await driver.executeScript(PROBE);
  await page((probe) => probe.attach());

  const typeKey = async (key) => {
    await field.sendKeys(key);
    // Each key's list has come before the next key.
    await sleep(120);
  };

  const results = { label, date: new Date().toISOString(), vault, openMs, first: null, queries: {}, bare: [] };
  await page((probe) => probe.bareField());
  const bareField = await driver.findElement(By.css('[data-bench-bare]'));
  for (let round = 0; round < rounds; round += 1) {
    for (const query of QUERIES) {
      const typed = [];
      const erased = [];
      for (const char of query) await typeKey(char);
      const rows = await page((probe) => probe.rows());
      typed.push(...(await page((probe) => probe.take())));
      for (let i = 0; i < query.length; i += 1) await typeKey(Key.BACK_SPACE);
      erased.push(...(await page((probe) => probe.take())));
      // The very first key also makes the listing's name keys.
      if (results.first === null) results.first = typed[0];
      const entry = (results.queries[query] ??= { rows, typed: [], erased: [] });
      entry.typed.push(...typed.slice(round === 0 && query === QUERIES[0] ? 1 : 0));
      entry.erased.push(...erased);
    }
    // The same keys into the bare field, the quick-open field then taking the focus back.
    for (const query of QUERIES) {
      for (const char of query) {
        await bareField.sendKeys(char);
        await sleep(120);
      }
      await bareField.clear();
    }
    results.bare.push(...(await page((probe) => probe.takeBare())));
    await field.click();
  }

  fs.mkdirSync(out, { recursive: true });
  const file = path.join(out, `${label}.json`);
  fs.writeFileSync(file, `${JSON.stringify(results, null, 2)}\n`);
  const ms = (v) => (v === null || v === undefined ? '-' : v.toFixed(1));
  console.log(`quick open benchmark (${label}), vault ${vault}; results in ${file}`);
  console.log(`vault opened in ${ms(results.openMs)} ms; first key (name keys made): own ${ms(results.first?.own)} frame ${ms(results.first?.frame)} ms`);
  const bare = stats(results.bare.filter((k) => k.frame !== null).map((k) => k.frame));
  console.log(`bare field, keydown to frame p50/p95/max: ${ms(bare.p50)}/${ms(bare.p95)}/${ms(bare.max)} ms (${bare.n} keys)`);
  console.log('query              rows   typed own p50/p95   typed frame p50/p95/max   erased frame p50/p95/max   unchanged');
  for (const [query, entry] of Object.entries(results.queries)) {
    const keys = [...entry.typed, ...entry.erased];
    const frames = (list) => stats(list.filter((k) => k.frame !== null).map((k) => k.frame));
    const typedOwn = stats(entry.typed.filter((k) => k.own !== null).map((k) => k.own));
    const typed = frames(entry.typed);
    const erased = frames(entry.erased);
    console.log(
      `${JSON.stringify(query).padEnd(18)} ${String(entry.rows).padEnd(6)} ` +
        `${ms(typedOwn.p50)}/${ms(typedOwn.p95)}`.padEnd(20) +
        `${ms(typed.p50)}/${ms(typed.p95)}/${ms(typed.max)}`.padEnd(26) +
        `${ms(erased.p50)}/${ms(erased.p95)}/${ms(erased.max)}`.padEnd(27) +
        `${keys.filter((k) => k.frame === null).length} of ${keys.length}`,
    );
  }
} finally {
  await session.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
