// Typing benchmark in the real WebKitGTK window (run.sh runs it under Xvfb with a session
// bus). Types into a generated 1 MB Korean note at its start, middle and end, into the same
// note with 50 tables and 20 display-math blocks added, and into a 10 KB note, interleaved
// with the same keys typed into a bare <textarea> holding the same text in the same page,
// and reports per key the editor's own work (keydown to the end of its update) and keydown
// to the next frame; then the live preview's own computation per key and per cursor move,
// the block widgets' and the display-math fields' cost per key, the state update alone (the
// incremental parse) per key, and the preview rebuilds during a scripted composition.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openVaultFromStart, option, quantile, selenium, sleep, startProgram } from '../page_session.mjs';
import { oneMegabyteNote, richNote, tenKilobyteNote } from './note.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { By, Key } = selenium;

const binary = option('--binary');
const out = option('--out', path.join(here, '../out/typing'));
const keysPerTarget = Number(option('--keys', '200'));
const block = 20;
const label = option('--label', 'run');
if (!binary) throw new Error('usage: typing_bench.mjs --binary <mirefolio> [--out dir] [--keys n] [--label text]');

const stats = (values) => ({
  n: values.filter((v) => v !== null).length,
  mean: values.filter((v) => v !== null).reduce((a, b) => a + b, 0) / Math.max(1, values.filter((v) => v !== null).length),
  p50: quantile(values, 0.5),
  p95: quantile(values, 0.95),
  max: quantile(values, 1),
});

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mf-typing-'));
const vault = path.join(root, 'vault');
const dataHome = path.join(root, 'data');
fs.mkdirSync(vault, { recursive: true });
fs.mkdirSync(dataHome, { recursive: true });
const notes = { 'big.md': oneMegabyteNote(), 'rich.md': richNote(), 'small.md': tenKilobyteNote(), '노트 1.md': '# 노트 1\n' };
for (const [name, text] of Object.entries(notes)) fs.writeFileSync(path.join(vault, name), text);

const session = await startProgram({ binary, vault, dataHome, root });
const driver = session.driver;
try {
  await openVaultFromStart(driver);
  const probeScript = fs.readFileSync(path.join(here, 'page_probe.js'), 'utf8');
  const page = (body, ...values) => driver.executeScript(`return (${body})(window.__typingBench, ...arguments);`, ...values);
  const pageAsync = (body, ...values) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; Promise.resolve((${body})(window.__typingBench, ...arguments)).then(done, (e) => done({ error: String(e) }));`,
      ...values,
    );

  async function openNote(name) {
    await driver.findElement(By.css(`nav[aria-label="탐색기"] [data-tree-path="${name}"]`)).click();
    await driver.wait(
      async () => (await driver.findElements(By.css(`[data-tree-path="${name}"][aria-current="page"]`))).length > 0,
      30_000,
    );
    await driver.executeScript(probeScript);
    await page((probe) => probe.instrument());
    // Let the first parse and the background parse finish.
    await sleep(4000);
  }

  const syllables = [...'가나다라마바사아자차카타파하 한글입력'];
  async function typeBlock(into, count, offset) {
    await page((probe, which) => probe.focus(which), into);
    for (let i = 0; i < count; i += 1) {
      await driver.actions().sendKeys(syllables[(offset + i) % syllables.length]).perform();
      await sleep(40);
    }
  }

  async function typing(name, where) {
    const length = await page((probe) => probe.view().state.doc.length);
    const pos = where === 'start' ? 40 : where === 'middle' ? Math.floor(length / 2) : length;
    await page((probe, at) => {
      const doc = probe.view().state.doc;
      // A place inside a paragraph line near the wanted position.
      const line = doc.lineAt(at);
      return probe.prepare(Math.min(line.to, Math.max(line.from, at)));
    }, pos);
    // The parse in the background reaches a while past the view before typing starts.
    await sleep(3000);
    const tree = await page((probe) => probe.treeLength());
    const stateUpdate = await page((probe) => probe.stateUpdate(probe.view().state.selection.main.head, 100));
    await page((probe) => probe.start());
    for (let round = 0; round < keysPerTarget / block; round += 1) {
      await typeBlock('editor', block, round * block);
      await typeBlock('textarea', block, round * block);
    }
    await sleep(300);
    const result = await page((probe) => probe.stop());
    const editor = result.keys.filter((k) => k.into === 'editor');
    const area = result.keys.filter((k) => k.into === 'textarea');
    const perKey = Object.fromEntries(Object.entries(result.phases).map(([phase, ms]) => [phase, ms / editor.length]));
    return {
      tree,
      stateUpdate,
      perKeyPhases: perKey,
      note: name,
      where,
      editorOwn: stats(editor.map((k) => k.own)),
      editorFrame: stats(editor.map((k) => k.frame)),
      textareaFrame: stats(area.map((k) => k.frame)),
      previewPerBuild: stats(result.previewBuilds),
      previewBuilds: result.previewBuilds.length,
      blockFieldPerUpdate: stats(result.blockFields),
      mathFieldPerUpdate: stats(result.mathFields),
      // Per editor key, in order: [own, frame] ms.
      editorKeys: editor.map((k) => [k.own, k.frame]),
    };
  }

  async function cursorMoves() {
    await page((probe) => probe.focus('editor'));
    await page((probe) => probe.start());
    for (let i = 0; i < 100; i += 1) {
      await driver.actions().sendKeys(i < 50 ? Key.ARROW_DOWN : Key.ARROW_RIGHT).perform();
      await sleep(30);
    }
    const result = await page((probe) => probe.stop());
    return {
      moves: result.keys.length,
      previewPerMove: stats(result.previewBuilds),
      frame: stats(result.keys.map((k) => k.frame)),
    };
  }

  const results = { label, date: new Date().toISOString(), typing: [], cursor: null, composition: null };
  await openNote('big.md');
  results.previewBuildMean = await page((probe) => probe.previewBuild(200));
  for (const where of ['start', 'middle', 'end']) results.typing.push(await typing('big.md', where));
  await page((probe) => probe.prepare(Math.floor(probe.view().state.doc.length / 2)));
  results.cursor = await cursorMoves();
  await page((probe) => probe.focus('editor'));
  await sleep(300);
  await driver.executeScript(fs.readFileSync(path.join(here, '../../tests/e2e/composition.js'), 'utf8'));
  results.composition = await pageAsync(() => window.__composeHangul());
  await openNote('rich.md');
  for (const where of ['start', 'middle', 'end']) results.typing.push(await typing('rich.md', where));
  await openNote('small.md');
  results.typing.push(await typing('small.md', 'end'));

  fs.mkdirSync(out, { recursive: true });
  const file = path.join(out, `${label}.json`);
  fs.writeFileSync(file, `${JSON.stringify(results, null, 2)}\n`);
  const ms = (v) => (v === null ? '-' : v.toFixed(1));
  console.log(`typing benchmark (${label}); results in ${file}`);
  console.log(`live preview rebuild at rest (1 MB, middle), mean ms: ${results.previewBuildMean.toFixed(2)}`);
  console.log('note      where   own p50/p95   frame p50/p95   textarea p50/p95   ratio p95   preview/build p50/p95 (builds)   per key, mean ms');
  for (const r of results.typing) {
    const ratio = r.editorFrame.p95 / r.textareaFrame.p95;
    console.log(
      `${r.note.padEnd(9)} ${r.where.padEnd(7)} ${ms(r.editorOwn.p50)}/${ms(r.editorOwn.p95)}`.padEnd(32) +
        `${ms(r.editorFrame.p50)}/${ms(r.editorFrame.p95)}`.padEnd(16) +
        `${ms(r.textareaFrame.p50)}/${ms(r.textareaFrame.p95)}`.padEnd(19) +
        `${ratio.toFixed(2)}`.padEnd(12) +
        `${ms(r.previewPerBuild.p50)}/${ms(r.previewPerBuild.p95)} (${r.previewBuilds})   ` +
        Object.entries(r.perKeyPhases).map(([phase, v]) => `${phase} ${v.toFixed(1)}`).join(' '),
    );
  }
  for (const r of results.typing) {
    console.log(
      `${r.note} ${r.where}: syntax tree ${r.tree.tree} of ${r.tree.doc}; a state update alone ${r.stateUpdate.total.toFixed(2)} ms ` +
        `(block field ${r.stateUpdate.blockField.toFixed(2)}, math field ${r.stateUpdate.mathField.toFixed(2)}); ` +
        `while typing, per update: block field p50/p95 ${ms(r.blockFieldPerUpdate.p50)}/${ms(r.blockFieldPerUpdate.p95)}, ` +
        `math field p50/p95 ${ms(r.mathFieldPerUpdate.p50)}/${ms(r.mathFieldPerUpdate.p95)} (${r.mathFieldPerUpdate.n} updates)`,
    );
  }
  const cursor = results.cursor;
  console.log(
    `cursor moves (1 MB): preview per rebuild mean ${ms(cursor.previewPerMove.mean)} p50/p95 ${ms(cursor.previewPerMove.p50)}/${ms(cursor.previewPerMove.p95)} ms, ` +
      `${cursor.previewPerMove.n} rebuilds for ${cursor.moves} moves; keydown to frame p50/p95 ${ms(cursor.frame.p50)}/${ms(cursor.frame.p95)}`,
  );
  console.log(`scripted composition (1 MB): ${JSON.stringify(results.composition)}`);
} finally {
  await session.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
