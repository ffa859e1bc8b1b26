// The outline and the text statistics of the 1 MB generated note, as the editor host
// computes them after the text settles: each timed over repeated runs.

import { performance } from 'node:perf_hooks';
import { outlineOf } from '../../apps/desktop/web/src/editor/outline';
import { countText } from '../../apps/desktop/web/src/editor/textCount';
// @ts-expect-error the generator is plain JavaScript
import { oneMegabyteNote } from '../typing/note.mjs';

const runs = Number(process.argv[2] ?? 30);

function time(work: () => unknown): { median: number; p95: number; max: number } {
  for (let i = 0; i < 3; i += 1) work();
  const samples: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    work();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  const at = (q: number) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))]!;
  return { median: at(0.5), p95: at(0.95), max: samples[samples.length - 1]! };
}

const note: string = oneMegabyteNote();
const result = {
  bytes: Buffer.byteLength(note, 'utf8'),
  chars: note.length,
  headings: outlineOf(note).length,
  runs,
  outlineMs: time(() => outlineOf(note)),
  countTextMs: time(() => countText(note)),
  // The status bar's count of a selection holding half of the note, front matter kept.
  countSelectionMs: time(() => countText(note.slice(0, note.length >> 1), false)),
};
console.log(JSON.stringify(result, null, 2));
