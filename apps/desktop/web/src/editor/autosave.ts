// Asks for a save a fixed delay after the last change of the text, and never while
// an input method is composing: a Hangul syllable is saved once it is finished.

import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';

export interface AutosaveOptions {
  delayMs: number;
  onSave: () => void;
}

/** How often a save that came due during a composition looks again. */
export const COMPOSITION_RECHECK_MS = 50;

/** Whether an input-method composition is going on in the view. */
export function isComposing(view: EditorView): boolean {
  return view.composing || view.compositionStarted;
}

export function autosavePlugin(options: AutosaveOptions) {
  return ViewPlugin.fromClass(
    class {
      timer: ReturnType<typeof setTimeout> | null = null;

      constructor(readonly view: EditorView) {}

      update(update: ViewUpdate) {
        if (update.docChanged) this.start(options.delayMs);
      }

      start(ms: number) {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => this.fire(), ms);
      }

      fire() {
        this.timer = null;
        if (isComposing(this.view)) {
          this.start(COMPOSITION_RECHECK_MS);
          return;
        }
        options.onSave();
      }

      // A new state or a closed editor drops the pending save.
      destroy() {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
      }
    },
  );
}
