// GFM tables: the models and source edits, rendering and cell editing, and creating
// new tables (the size picker and Enter after a header line).

import type { Extension } from '@codemirror/state';
import { tableEnterKeymap as enterKeymap } from './insert';
import { tablePickerTracker } from './picker';

export { finishCellEdit, isEditingCell, writeBackCellEdit, cellComposing } from './cellEdit';
export { insertTable, tableEnter } from './insert';
export { parseTable, type TableModel } from './model';
export { closeTablePicker, openTablePicker } from './picker';
export { renderTable } from './render';

/** Enter inside tables, at high precedence, with the picker's position kept through changes. */
export function tableEnterKeymap(): Extension {
  return [enterKeymap(), tablePickerTracker];
}
