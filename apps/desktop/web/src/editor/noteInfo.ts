// What the editor host keeps in the store about the open note besides its text: the
// outline with the heading the cursor stands in, and the text statistics.

import type { EditorView } from '@codemirror/view';
import { appStore } from '../app/store';
import { headingAt, outlineOf } from './outline';
import { countText } from './textCount';

export const OUTLINE_DELAY_MS = 180;
export const TEXT_STATS_DELAY_MS = 300;

const state = () => appStore.getState();

/** Marks the last heading at or before the position as the current one. */
export function trackActiveHeading(position: number): void {
  const active = headingAt(state().tocHeadings, position)?.position ?? null;
  if (active !== state().tocActivePosition) state().setTocActivePosition(active);
}

let statsTimer: ReturnType<typeof setTimeout> | null = null;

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
    state().setTextStats({
      doc: countText(view.state.doc.toString()),
      selection: from === to ? null : countText(view.state.sliceDoc(from, to), false),
    });
  }, delay);
}

export function cancelTextStats(): void {
  if (statsTimer !== null) clearTimeout(statsTimer);
  statsTimer = null;
}

let outlineTimer: ReturnType<typeof setTimeout> | null = null;

export function cancelOutline(): void {
  if (outlineTimer !== null) clearTimeout(outlineTimer);
  outlineTimer = null;
}

/** The outline of the view's text now, and the heading at the cursor. */
export function takeOutline(view: EditorView): void {
  state().setTocHeadings(outlineOf(view.state.doc.toString()));
  trackActiveHeading(view.state.selection.main.head);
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
