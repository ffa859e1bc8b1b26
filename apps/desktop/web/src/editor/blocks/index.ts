// The block widgets' place in the editor (tables, lines that hold only an image, the
// front matter). None exist yet: no block is ever open, and none covers any text.

import type { EditorState, Extension } from '@codemirror/state';

/** The kind of the block widget opened for editing, or null when none is. */
export function openBlockKind(_state: EditorState): string | null {
  return null;
}

/** Whether a closed block widget stands over the range. */
export function coveredByBlock(_state: EditorState, _from: number, _to: number): boolean {
  return false;
}

/** The block widgets with their keys. */
export function blockWidgets(): Extension {
  return [];
}

/** Enter inside tables. */
export function tableEnterKey(): Extension {
  return [];
}
