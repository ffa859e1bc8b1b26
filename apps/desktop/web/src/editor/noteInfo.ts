// What the editor host keeps in the store about the open note besides its text: the
// outline with the heading the cursor stands in, and the text statistics.

import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { PIECES_FROM_CHARS, yieldToPage } from '../app/bridge';
import { appStore, type TextCounts } from '../app/store';
import { headingAt, outlineOf, outlineSteps } from './outline';
import { countPieces, countText } from './textCount';

export const OUTLINE_DELAY_MS = 180;
export const TEXT_STATS_DELAY_MS = 300;

const state = () => appStore.getState();

/** Marks the last heading at or before the position as the current one. */
export function trackActiveHeading(position: number): void {
  const active = headingAt(state().tocHeadings, position)?.position ?? null;
  if (active !== state().tocActivePosition) state().setTocActivePosition(active);
}

// A long note (a million characters and more) is outlined and counted from its lines
// a slice at a time, the page let go in between: joined and scanned at once, a 100 MB
// note stopped typing for seconds after every pause. A newer run, another document or
// a cancel drops a run under way.
async function sliced<T>(steps: Generator<void, T>, wanted: () => boolean): Promise<T | null> {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    await yieldToPage();
    if (!wanted()) return null;
  }
}

const isLong = (doc: Text) => doc.length >= PIECES_FROM_CHARS;

/** Where a leading front matter ends (its closing line's end), as `frontmatterRange` finds it; null without one. */
export function frontMatterEnd(doc: Text): number | null {
  if (doc.sliceString(0, 4) !== '---\n') return null;
  for (let n = 2; n <= doc.lines; n += 1) {
    const line = doc.line(n);
    if (line.text === '---' || line.text === '...') return line.to;
  }
  return null;
}

let statsTimer: ReturnType<typeof setTimeout> | null = null;
let statsRun = 0;
// The counts of the last long document counted: a selection alone does not count it again.
let lastCounted: { doc: Text; counts: TextCounts } | null = null;

async function countLong(view: EditorView, doc: Text, from: number, to: number): Promise<void> {
  const run = ++statsRun;
  const wanted = () => run === statsRun && view.state.doc === doc;
  let counts = lastCounted?.doc === doc ? lastCounted.counts : null;
  if (counts === null) {
    const front = frontMatterEnd(doc);
    counts = await sliced(countPieces(doc.iterRange(front === null ? 0 : Math.min(doc.length, front + 1))), wanted);
    if (counts === null) return;
    lastCounted = { doc, counts };
  }
  const selection =
    from === to
      ? null
      : to - from < PIECES_FROM_CHARS
        ? countText(doc.sliceString(from, to), false)
        : await sliced(countPieces(doc.iterRange(from, to)), wanted);
  if (!wanted() || (from !== to && selection === null) || state().doc === null) return;
  state().setTextStats({ doc: counts, selection });
}

/** One timer for the page: the counts follow the last change or selection after `delay`. */
export function scheduleTextStats(view: EditorView, delay = TEXT_STATS_DELAY_MS): void {
  if (statsTimer !== null) clearTimeout(statsTimer);
  statsTimer = setTimeout(() => {
    statsTimer = null;
    // Counting in the middle of a composition would count a syllable not yet written.
    if (view.compositionStarted) {
      scheduleTextStats(view);
      return;
    }
    if (state().doc === null) return;
    const { from, to } = view.state.selection.main;
    if (isLong(view.state.doc)) {
      void countLong(view, view.state.doc, from, to);
      return;
    }
    state().setTextStats({
      doc: countText(view.state.doc.toString()),
      selection: from === to ? null : countText(view.state.sliceDoc(from, to), false),
    });
  }, delay);
}

export function cancelTextStats(): void {
  if (statsTimer !== null) clearTimeout(statsTimer);
  statsTimer = null;
  statsRun += 1;
}

let outlineTimer: ReturnType<typeof setTimeout> | null = null;
let outlineRun = 0;

export function cancelOutline(): void {
  if (outlineTimer !== null) clearTimeout(outlineTimer);
  outlineTimer = null;
  outlineRun += 1;
}

/** The outline of the view's text now (of a long note: once its slices are done), and the heading at the cursor. */
export function takeOutline(view: EditorView): void {
  const doc = view.state.doc;
  const run = ++outlineRun;
  if (!isLong(doc)) {
    state().setTocHeadings(outlineOf(doc.toString()));
    trackActiveHeading(view.state.selection.main.head);
    return;
  }
  void sliced(outlineSteps(doc.iterLines(), frontMatterEnd(doc)), () => run === outlineRun && view.state.doc === doc).then(
    (headings) => {
      if (headings === null) return;
      state().setTocHeadings(headings);
      trackActiveHeading(view.state.selection.main.head);
    },
  );
}

/** The outline again once the text has stopped changing for a moment. */
export function scheduleOutline(view: EditorView): void {
  cancelOutline();
  outlineTimer = setTimeout(() => {
    outlineTimer = null;
    takeOutline(view);
  }, OUTLINE_DELAY_MS);
}

/** While the view scrolls, the heading near the top of what shows becomes the current one. */
export function trackHeadingOnScroll(view: EditorView): () => void {
  let frame: number | null = null;
  const onScroll = (): void => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      frame = null;
      const box = view.scrollDOM.getBoundingClientRect();
      const y = box.top + Math.min(36, box.height / 3);
      trackActiveHeading(view.posAtCoords({ x: box.left + 24, y }, false));
    });
  };
  view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    view.scrollDOM.removeEventListener('scroll', onScroll);
  };
}
