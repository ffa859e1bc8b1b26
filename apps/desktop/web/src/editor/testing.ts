// Editor views for the editor's tests (jsdom): input as the user's typing arrives,
// and input-method compositions as their DOM events announce them.

import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const views: EditorView[] = [];

export function makeView(doc = '', extensions: Extension = []): EditorView {
  const parent = document.createElement('div');
  document.body.append(parent);
  const view = new EditorView({ parent, state: EditorState.create({ doc, extensions }) });
  views.push(view);
  return view;
}

export function destroyViews(): void {
  for (const view of views.splice(0)) view.destroy();
  document.body.innerHTML = '';
}

/** Inserts text at the cursor as typing does. */
export function typeText(view: EditorView, text: string): void {
  const at = view.state.selection.main.head;
  view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: 'input.type' });
}

export function startComposition(view: EditorView): void {
  view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
}

export function endComposition(view: EditorView): void {
  view.contentDOM.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '' }));
}
