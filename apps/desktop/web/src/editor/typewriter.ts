// Typewriter mode: while the user types, deletes, undoes or moves with the keyboard,
// the cursor stays in the middle third of the visible text.

import { EditorState, type Extension, type Transaction } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';

/** The distance kept from the top and bottom edges before the scroller was measured. */
export const DEFAULT_TYPEWRITER_MARGIN = 240;
export const COMPOSITION_SETTLE_MS = 30;

/** Whether the transaction is one of the user's own edits or keyboard moves. */
export function keepsCursorInPlace(tr: Transaction): boolean {
  if (tr.isUserEvent('input.type.compose')) return false;
  if (tr.docChanged) return ['input', 'delete', 'undo', 'redo'].some((event) => tr.isUserEvent(event));
  return tr.selection !== undefined && tr.isUserEvent('select') && !tr.isUserEvent('select.pointer');
}

export function typewriterExtension(on: boolean): Extension {
  if (!on) return [];
  // One per editor configuration: the margin the plugin measured for the extender.
  const margin = { px: DEFAULT_TYPEWRITER_MARGIN };
  const scrollTo = (head: number) => EditorView.scrollIntoView(head, { y: 'nearest', yMargin: margin.px });

  const measure = ViewPlugin.fromClass(
    class {
      constructor(readonly view: EditorView) {
        this.measure();
      }

      update(update: ViewUpdate) {
        if (update.geometryChanged) this.measure();
      }

      measure() {
        this.view.requestMeasure({
          read: (view) => view.scrollDOM.clientHeight,
          write: (height) => {
            if (height > 0) margin.px = Math.round(height / 3);
          },
        });
      }
    },
  );

  const extender = EditorState.transactionExtender.of((tr) =>
    !tr.startState.readOnly && keepsCursorInPlace(tr) ? { effects: scrollTo(tr.newSelection.main.head) } : null,
  );

  // Composed text scrolls nothing while it is composed; once it is finished the cursor
  // is brought back into the middle third.
  const afterComposition = EditorView.domEventHandlers({
    compositionend: (_event, view) => {
      setTimeout(() => {
        if (!view.dom.isConnected || view.composing || view.state.readOnly) return;
        view.dispatch({ effects: scrollTo(view.state.selection.main.head) });
      }, COMPOSITION_SETTLE_MS);
      return false;
    },
  });

  return [
    measure,
    extender,
    afterComposition,
    EditorView.theme({ '&.mf-typewriter .cm-content': { paddingBottom: '33vh' } }),
    EditorView.editorAttributes.of({ class: 'mf-typewriter' }),
  ];
}

