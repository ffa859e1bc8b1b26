// The open note's editor view as the page's editor bridge holds it.

import type { EditorView } from '@codemirror/view';
import type { ActiveEditor } from '../app/editorBridge';
import { isComposing } from './autosave';
import { cellComposing, writeBackCellEdit } from './tables';

export class HostedEditor implements ActiveEditor {
  constructor(readonly view: EditorView) {}

  /** The state, with the table cell being edited written into it first: no keystroke in a cell is left out. */
  get state() {
    writeBackCellEdit(this.view);
    return this.view.state;
  }

  /** Also true between the start of a composition and its first change, and while a table cell composes. */
  get composing(): boolean {
    return isComposing(this.view) || cellComposing(this.view);
  }
}
