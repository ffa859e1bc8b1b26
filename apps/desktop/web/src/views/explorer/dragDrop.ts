// Drag and drop in the explorer as data: what a drag carries, which drags a row
// takes, what a drop of explorer items onto a folder asks for, and the scrolling
// step near the tree's edges.

import type { FileAction } from '../../app/fileActions';
import { parentPath } from '../../app/paths';
import type { ExplorerItem } from './explorerTree';

export const ItemDragType = 'application/x-mirefolio-item';
export const AttachmentDragType = 'application/x-mirefolio-attachment';
export const OsFilesType = 'Files';

export const EDGE_ZONE_PX = 48;
export const EDGE_STEP_PX = 16;
export const HOVER_OPEN_MS = 600;

/** A drag of files from the operating system (not of the explorer's own items). */
export function isOsFileDrag(types: readonly string[]): boolean {
  return types.includes(OsFilesType) && !types.includes(ItemDragType);
}

/** Whether a row takes the drag at all. */
export function acceptsDrag(types: readonly string[]): boolean {
  return types.includes(ItemDragType) || types.includes(AttachmentDragType) || isOsFileDrag(types);
}

/** What a drag started on an item carries: the whole selection when the item is part of it. */
export function dragItems(selection: readonly ExplorerItem[], dragged: ExplorerItem, key: (item: ExplorerItem) => string) {
  const inSelection = selection.some((item) => key(item) === key(dragged));
  return selection.length > 1 && inSelection ? [...selection] : [dragged];
}

function isExplorerItem(value: unknown): value is ExplorerItem {
  if (typeof value !== 'object' || value === null) return false;
  const entries = Object.entries(value);
  return (
    entries.length === 1 &&
    ['file', 'folder', 'attachment'].includes(entries[0]![0]) &&
    typeof entries[0]![1] === 'string'
  );
}

/** The items of a drag's text: an array as it is, one object as a list of one; null when unreadable. */
export function parseItemDrag(text: string): ExplorerItem[] | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const list = Array.isArray(value) ? value : [value];
  return list.length > 0 && list.every(isExplorerItem) ? list : null;
}

const pathOfNoteOrFolder = (item: ExplorerItem): string | null =>
  'file' in item ? item.file : 'folder' in item ? item.folder : null;

/**
 * The dialog a drop of explorer items onto the target folder opens, or null when the
 * drop would change nothing (same folder, a folder into itself, its child or its parent).
 */
export function dropAction(items: readonly ExplorerItem[], target: string): FileAction | null {
  if (items.length > 1) {
    const paths = items.map(pathOfNoteOrFolder).filter((path): path is string => path !== null);
    return paths.length > 0 && paths.some((path) => parentPath(path) !== target)
      ? { kind: 'moveMany', paths, toDir: target }
      : null;
  }
  const item = items[0];
  if (item === undefined || 'attachment' in item) return null;
  if ('file' in item) return parentPath(item.file) === target ? null : { kind: 'move', path: item.file, toDir: target };
  const folder = item.folder;
  if (target === folder || target.startsWith(`${folder}/`) || parentPath(folder) === target) return null;
  return { kind: 'moveFolder', path: folder, toDir: target };
}

/**
 * How far the tree scrolls on one drag-over event: negative up, positive down, 0
 * outside the edge zones. `top` and `bottom` are the pointer's distances to the edges.
 */
export function edgeScrollStep(top: number, bottom: number): number {
  const step = (distance: number) => Math.ceil((EDGE_STEP_PX * (EDGE_ZONE_PX - Math.max(0, distance))) / EDGE_ZONE_PX);
  if (top < EDGE_ZONE_PX) return -step(top);
  if (bottom < EDGE_ZONE_PX) return step(bottom);
  return 0;
}
