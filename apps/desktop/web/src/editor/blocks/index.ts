// Block widgets: the front matter as a property card, top-level tables as tables edited
// cell by cell, and lines that hold only a local image as centred images; each one
// selected, stepped over and deleted as one object, its source opened by Enter.

export {
  deleteBlock,
  editTableCellAt,
  leaveBlock,
  openBlockSource,
  selectBlock,
  tableDomAt,
  tableHost,
  blockFromDom,
} from './commands';
export { blockWidgetsExtension } from './extension';
export {
  blockAtCursor,
  blockEditAnnotation,
  blockWidgetsField,
  closedBlocks,
  coveredByBlock,
  openBlockKind,
  selectedBlock,
  setOpenBlock,
  type BlockKind,
  type BlockRange,
} from './field';
export { closeBlockMenu, openBlockMenu } from './mouse';
