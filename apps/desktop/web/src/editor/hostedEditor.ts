// The open note's editor view as the page's editor bridge holds it.

import type { EditorView } from '@codemirror/view';
import type { ActiveEditor } from '../app/editorBridge';
import { isComposing } from './autosave';

export class HostedEditor implements ActiveEditor {
  constructor(readonly view: EditorView) {}

  get state() {
    return this.view.state;
  }

  /** Also true between the start of a composition and its first change. */
  get composing(): boolean {
    return isComposing(this.view);
  }
}
