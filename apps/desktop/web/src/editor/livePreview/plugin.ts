// Keeps the live preview's decorations current. While an input method composes, or
// while the primary button is held (a selection being dragged), the set is only mapped
// through the changes, so that nothing appears or vanishes under the user's hands;
// it is rebuilt once the pause ends.

import { syntaxTree } from '@codemirror/language';
import { EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { isComposing } from '../autosave';
import { openBlockKind } from '../blocks';
import { livePreviewOptions, plainModeFacet, readingModeFacet } from '../facets';
import { toggleTaskMarker } from '../markdown/scanners';
import { recordPreviewBuild } from '../measure';
import { buildLivePreview } from './build';

/** After a composition ends, the preview waits this long for the next one before it catches up. */
export const COMPOSITION_SETTLE_MS = 30;

function settingsChanged(update: ViewUpdate): boolean {
  const before = update.startState;
  const after = update.state;
  return (
    before.facet(readingModeFacet) !== after.facet(readingModeFacet) ||
    before.facet(plainModeFacet) !== after.facet(plainModeFacet) ||
    before.facet(livePreviewOptions) !== after.facet(livePreviewOptions) ||
    openBlockKind(before) !== openBlockKind(after) ||
    syntaxTree(before) !== syntaxTree(after)
  );
}

class LivePreview {
  decorations: DecorationSet;
  stale = false;
  pointerHeld = false;
  timer: ReturnType<typeof setTimeout> | null = null;
  release: (() => void) | null = null;

  constructor(readonly view: EditorView) {
    this.decorations = this.build();
  }

  build(): DecorationSet {
    const start = performance.now();
    const set = buildLivePreview(this.view);
    recordPreviewBuild(performance.now() - start);
    return set;
  }

  update(update: ViewUpdate): void {
    if (isComposing(this.view) || (this.pointerHeld && !update.docChanged && !update.viewportChanged)) {
      if (update.docChanged) this.decorations = this.decorations.map(update.changes);
      this.stale = true;
      return;
    }
    if (
      this.stale ||
      update.docChanged ||
      update.viewportChanged ||
      update.selectionSet ||
      update.focusChanged ||
      settingsChanged(update)
    ) {
      this.decorations = this.build();
      this.stale = false;
    }
  }

  /** A pass with nothing in it: the update then rebuilds a stale set. */
  catchUp(): void {
    if (this.stale && !isComposing(this.view)) this.view.dispatch({});
  }

  pointerDown(event: MouseEvent): void {
    if (event.button !== 0 || this.pointerHeld) return;
    this.pointerHeld = true;
    const done = (): void => {
      this.release?.();
      this.pointerHeld = false;
      setTimeout(() => this.catchUp(), 0);
    };
    window.addEventListener('mouseup', done, true);
    window.addEventListener('blur', done);
    this.release = () => {
      window.removeEventListener('mouseup', done, true);
      window.removeEventListener('blur', done);
      this.release = null;
    };
  }

  compositionEnd(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    const settle = (): void => {
      this.timer = null;
      if (!this.stale) return;
      if (isComposing(this.view)) this.timer = setTimeout(settle, COMPOSITION_SETTLE_MS);
      else this.view.dispatch({});
    };
    this.timer = setTimeout(settle, COMPOSITION_SETTLE_MS);
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.release?.();
  }
}

export const livePreviewPlugin = ViewPlugin.fromClass(LivePreview, {
  decorations: (plugin) => plugin.decorations,
  eventObservers: {
    mousedown(event) {
      this.pointerDown(event);
    },
    compositionend() {
      this.compositionEnd();
    },
  },
});

/** Toggles the task whose checkbox holds the target; false when there is none. */
export function toggleCheckboxAtTarget(view: EditorView, target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const box = target.closest('.mf-checkbox');
  if (box === null || !view.contentDOM.contains(box)) return false;
  let at: number;
  try {
    at = view.posAtDOM(box);
  } catch {
    return false;
  }
  const toggle = toggleTaskMarker(view.state.sliceDoc(at, at + 3), 0);
  if (toggle === null) return false;
  view.dispatch({
    changes: { from: at + toggle.from, to: at + toggle.to, insert: toggle.insert },
    userEvent: 'input.toggle',
  });
  return true;
}

/** The live preview with task checkboxes that toggle on a click (not in a read-only editor). */
export function checkboxExtension() {
  return [
    livePreviewPlugin,
    EditorView.domEventHandlers({
      mousedown(event, view) {
        if (view.state.readOnly) return false;
        if (!(event.target instanceof Element) || event.target.closest('.mf-checkbox') === null) return false;
        toggleCheckboxAtTarget(view, event.target);
        event.preventDefault();
        return true;
      },
    }),
  ];
}
