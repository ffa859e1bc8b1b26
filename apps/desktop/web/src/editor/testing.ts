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

/**
 * Types text one character at a time the way a browser does: the character goes into
 * the editor's DOM at the cursor and the editor reads the change from there.
 */
export async function typeIntoDom(view: EditorView, text: string): Promise<void> {
  for (const char of text) {
    const { node, offset } = view.domAtPos(view.state.selection.main.head);
    let target: Text;
    let at = 0;
    if (node instanceof Text) {
      target = node;
      at = offset;
      target.insertData(at, char);
    } else {
      target = document.createTextNode(char);
      node.insertBefore(target, node.childNodes[offset] ?? null);
    }
    document.getSelection()!.collapse(target, at + char.length);
    (view as unknown as { observer: { flush(): void } }).observer.flush();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

export function startComposition(view: EditorView): void {
  view.contentDOM.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
}

export function endComposition(view: EditorView): void {
  view.contentDOM.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '' }));
}
