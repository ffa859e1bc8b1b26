// The explorer's tree as data: which note spaces are offered, what each space
// shows, the sort orders, the tree with its stage sections and hoisted space
// folder, the rows in shown order and the selection rule.

import {
  StageLabels,
  Stages,
  baseName,
  containsSpaceFolder,
  hasDistinctStageFolders,
  hasThoughtSpaces,
  noteKind,
  noteTitle,
  pathKey,
  stageFolder,
  stageOfPath,
  type Stage,
} from '../../app/paths';
import { PrefKeys, readChoicePref, readJsonPref, writeJsonPref } from '../../app/preferences';
import type { FileEntry, NoteSpaces } from '../../app/types';
import { compareKorean } from '../controls';

export type ExplorerSpace = 'all' | 'notebook' | 'source' | 'memo';
export type ExplorerSort = 'name' | 'modified' | 'created';
type Spaces = NoteSpaces | null | undefined;

export const SortOrders: readonly ExplorerSort[] = ['name', 'modified', 'created'];
export const SortLabels: Readonly<Record<ExplorerSort, string>> = {
  name: '이름순',
  modified: '고친순',
  created: '만든순',
};
export const DefaultSorts: Readonly<Record<ExplorerSpace, ExplorerSort>> = {
  all: 'name',
  notebook: 'modified',
  source: 'name',
  memo: 'modified',
};

export type SpaceOffer = readonly [ExplorerSpace, string, string];

/** The spaces offered by the vault's note spaces: [id, label, description]. */
export function explorerSpaces(spaces: Spaces): SpaceOffer[] {
  const offers: SpaceOffer[] = [['all', '전체', '모든 폴더']];
  const quickMemo = Boolean(spaces?.quickMemoFolder);
  if (quickMemo) offers.push(['notebook', '수첩', '수첩 폴더만 (폰에서 쓰는 곳)']);
  if (hasThoughtSpaces(spaces)) {
    offers.push(['source', '자료', '수첩·Slip Box·Inbox를 뺀 나머지'], ['memo', '생각', 'Slip Box·Inbox 폴더만']);
  } else if (quickMemo) {
    offers.push(['source', '서재', '수첩을 뺀 나머지']);
  }
  return offers;
}

export type ItemSpace = Exclude<ExplorerSpace, 'all'>;

export function itemSpace(path: string, spaces: Spaces): ItemSpace {
  const kind = noteKind(path, spaces);
  return kind === 'thought' ? 'memo' : kind;
}

export function folderInSpace(folder: string, space: ExplorerSpace, spaces: Spaces): boolean {
  if (space === 'all' || itemSpace(folder, spaces) === space) return true;
  if (space === 'source') return false;
  return containsSpaceFolder(folder, space === 'memo' ? 'thought' : 'notebook', spaces);
}

export function sortPrefKey(space: ExplorerSpace): string {
  return space === 'all' ? PrefKeys.explorerSort : `${PrefKeys.explorerSort}.${space}`;
}

export function readExplorerSort(space: ExplorerSpace): ExplorerSort {
  return readChoicePref(sortPrefKey(space), SortOrders) ?? DefaultSorts[space];
}

export function readExplorerSpace(): ExplorerSpace {
  return readChoicePref(PrefKeys.explorerSpace, ['notebook', 'source', 'memo'] as const) ?? 'all';
}

export function readClosedStages(): Stage[] {
  const value = readJsonPref(PrefKeys.explorerThoughtClosed);
  if (!Array.isArray(value)) return [];
  const stages = value.filter((item): item is Stage => item === 'refining' || item === 'settled');
  return [...new Set(stages)].slice(0, 2);
}

export function writeClosedStages(stages: readonly Stage[]): void {
  writeJsonPref(PrefKeys.explorerThoughtClosed, stages);
}

export function entryComparator(sort: ExplorerSort): (a: FileEntry, b: FileEntry) => number {
  const byName = (a: FileEntry, b: FileEntry) => compareKorean(noteTitle(a.path), noteTitle(b.path));
  if (sort === 'name') return byName;
  const time = (entry: FileEntry) => (sort === 'modified' ? entry.modifiedMs : entry.createdMs);
  return (a, b) => {
    const ta = time(a);
    const tb = time(b);
    if (ta !== tb) {
      if (ta === null) return 1;
      if (tb === null) return -1;
      return tb - ta;
    }
    return byName(a, b);
  };
}

export interface TreeSection {
  id: Stage;
  label: string;
  count: number;
}

export interface TreeFolder {
  name: string;
  path: string;
  folders: TreeFolder[];
  files: FileEntry[];
  attachments: string[];
  /** The folder that stands for the tree's top in a space view. */
  dir?: string;
  section?: TreeSection;
}

export type ExplorerItem = { file: string } | { folder: string } | { attachment: string };

export function itemKey(item: ExplorerItem): string {
  if ('file' in item) return `n:${item.file}`;
  if ('folder' in item) return `d:${item.folder}`;
  return `a:${item.attachment}`;
}

export function itemPath(item: ExplorerItem): string {
  return 'file' in item ? item.file : 'folder' in item ? item.folder : item.attachment;
}

function emptyFolder(name: string, path: string): TreeFolder {
  return { name, path, folders: [], files: [], attachments: [] };
}

// A folder of a freshly built tree sorts its notes and attachments when they are
// first read: a vault of 100,000 notes mostly shows closed folders, and sorting every
// folder with the Korean collation took most of a rebuild.
class BuiltFolder implements TreeFolder {
  folders: TreeFolder[] = [];
  dir?: string;
  section?: TreeSection;
  private sortedFiles: FileEntry[] | null = null;
  private sortedAttachments: string[] | null = null;

  constructor(
    readonly name: string,
    readonly path: string,
    private readonly compare: (a: FileEntry, b: FileEntry) => number,
    readonly unsortedFiles: FileEntry[] = [],
    readonly unsortedAttachments: string[] = [],
  ) {}

  /** The same folder with other subfolders; its notes and attachments still sort when read. */
  withFolders(folders: TreeFolder[]): BuiltFolder {
    const copy = new BuiltFolder(this.name, this.path, this.compare, this.unsortedFiles, this.unsortedAttachments);
    copy.folders = folders;
    if (this.dir !== undefined) copy.dir = this.dir;
    if (this.section !== undefined) copy.section = this.section;
    return copy;
  }

  get files(): FileEntry[] {
    this.sortedFiles ??= this.unsortedFiles.sort(this.compare);
    return this.sortedFiles;
  }

  set files(files: FileEntry[]) {
    this.sortedFiles = files;
  }

  get attachments(): string[] {
    this.sortedAttachments ??= this.unsortedAttachments.sort((a, b) => compareKorean(baseName(a), baseName(b)));
    return this.sortedAttachments;
  }

  set attachments(attachments: string[]) {
    this.sortedAttachments = attachments;
  }
}

/** How many notes and attachments a folder holds, without sorting them. */
function entryCounts(node: TreeFolder): { files: number; attachments: number } {
  if (node instanceof BuiltFolder) return { files: node.unsortedFiles.length, attachments: node.unsortedAttachments.length };
  return { files: node.files.length, attachments: node.attachments.length };
}

/** Builds the folder nodes on demand, finding each by its path. */
function folderMaker(compare: (a: FileEntry, b: FileEntry) => number) {
  const root = new BuiltFolder('', '', compare);
  const byPath = new Map<string, BuiltFolder>([['', root]]);
  const node = (path: string): BuiltFolder => {
    const known = byPath.get(path);
    if (known !== undefined) return known;
    const slash = path.lastIndexOf('/');
    const parent = node(slash < 0 ? '' : path.slice(0, slash));
    const name = slash < 0 ? path : path.slice(slash + 1);
    // Repeated or empty components ("a//b") walk as the names they are.
    let child = parent.folders.find((folder) => folder.name === name) as BuiltFolder | undefined;
    if (child === undefined) {
      child = new BuiltFolder(name, path, compare);
      parent.folders.push(child);
    }
    byPath.set(path, child);
    return child;
  };
  return { root, node };
}

function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

function sortFolders(node: TreeFolder): void {
  node.folders.sort((a, b) => compareKorean(a.name, b.name));
  for (const folder of node.folders) sortFolders(folder);
}

export function countNotes(node: TreeFolder): number {
  return entryCounts(node).files + node.folders.reduce((sum, folder) => sum + countNotes(folder), 0);
}

function findNode(node: TreeFolder, key: string): TreeFolder | null {
  if (pathKey(node.path) === key) return node;
  for (const folder of node.folders) {
    const found = findNode(folder, key);
    if (found !== null) return found;
  }
  return null;
}

function copyForStage(node: TreeFolder, stage: Stage, spaces: Spaces): TreeFolder {
  const folders = node.folders
    .filter((folder) => stageOfPath(folder.path, spaces) === stage)
    .map((folder) => copyForStage(folder, stage, spaces));
  return node instanceof BuiltFolder ? node.withFolders(folders) : { ...node, folders };
}

/** The memo space split into its two stages, or null when they cannot be shown. */
export function stageSections(tree: TreeFolder, spaces: Spaces): TreeFolder | null {
  if (!hasDistinctStageFolders(spaces)) return null;
  const sections: TreeFolder[] = [];
  for (const stage of Stages) {
    const folder = stageFolder(stage, spaces);
    const node = folder === null ? null : findNode(tree, pathKey(folder));
    if (node === null) return null;
    const copy = copyForStage(node, stage, spaces);
    copy.section = { id: stage, label: StageLabels[stage], count: countNotes(copy) };
    sections.push(copy);
  }
  return { ...emptyFolder('', ''), dir: spaces?.slipBoxFolder ?? '', folders: sections };
}

function spaceFolderOf(space: ExplorerSpace, spaces: Spaces): string | null {
  const folder = space === 'memo' ? spaces?.slipBoxFolder : space === 'notebook' ? spaces?.quickMemoFolder : null;
  return folder ? folder : null;
}

function removeNode(node: TreeFolder, target: TreeFolder): boolean {
  const at = node.folders.indexOf(target);
  if (at >= 0) {
    node.folders.splice(at, 1);
    return true;
  }
  return node.folders.some((folder) => removeNode(folder, target));
}

function dropEmpty(node: TreeFolder, space: ExplorerSpace, spaces: Spaces): void {
  for (const folder of node.folders) dropEmpty(folder, space, spaces);
  node.folders = node.folders.filter((folder) => {
    const counts = entryCounts(folder);
    return counts.files > 0 || folder.folders.length > 0 || counts.attachments > 0 || itemSpace(folder.path, spaces) === space;
  });
}

/** Puts the space's own folder at the tree's top. */
export function hoistSpaceFolder(tree: TreeFolder, space: ExplorerSpace, spaces: Spaces): TreeFolder {
  const folder = spaceFolderOf(space, spaces);
  if (folder === null) return tree;
  const node = tree.path === folder ? null : findExact(tree, folder);
  if (node === null) return tree;
  removeNode(tree, node);
  dropEmpty(tree, space, spaces);
  return {
    name: tree.name,
    path: tree.path,
    dir: folder,
    folders: [...tree.folders, ...node.folders],
    files: [...tree.files, ...node.files],
    attachments: [...tree.attachments, ...node.attachments],
  };
}

function findExact(node: TreeFolder, path: string): TreeFolder | null {
  for (const folder of node.folders) {
    if (folder.path === path) return folder;
    const found = findExact(folder, path);
    if (found !== null) return found;
  }
  return null;
}

export function buildExplorerTree(
  files: readonly FileEntry[],
  folders: readonly string[],
  attachments: readonly string[],
  sort: ExplorerSort,
  space: ExplorerSpace,
  spaces: Spaces,
): TreeFolder {
  const shown = (path: string) => space === 'all' || itemSpace(path, spaces) === space;
  const { root, node } = folderMaker(entryComparator(sort));
  for (const folder of folders) if (folderInSpace(folder, space, spaces)) node(folder);
  for (const file of files) if (shown(file.path)) node(parentOf(file.path)).unsortedFiles.push(file);
  for (const path of attachments) if (shown(path)) node(parentOf(path)).unsortedAttachments.push(path);
  sortFolders(root);
  if (space === 'memo') {
    const sectioned = stageSections(root, spaces);
    if (sectioned !== null) return sectioned;
  }
  return hoistSpaceFolder(root, space, spaces);
}

/** The open folders: the open paths, plus every section except a closed refining one. */
export function effectiveOpen(tree: TreeFolder, open: ReadonlySet<string>, closed: readonly Stage[]): Set<string> {
  const result = new Set(open);
  for (const folder of tree.folders) {
    if (folder.section && !(folder.section.id === 'refining' && closed.includes('refining'))) result.add(folder.path);
  }
  return result;
}

/** The rows in the order shown. */
export function visibleItems(tree: TreeFolder, open: ReadonlySet<string>): ExplorerItem[] {
  const items: ExplorerItem[] = [];
  const walk = (node: TreeFolder, isRoot: boolean) => {
    if (!isRoot) items.push({ folder: node.path });
    if (!isRoot && !open.has(node.path)) return;
    for (const folder of node.folders) walk(folder, false);
    for (const file of node.files) items.push({ file: file.path });
    for (const path of node.attachments) items.push({ attachment: path });
  };
  walk(tree, true);
  return items;
}

export interface Selection {
  items: ExplorerItem[];
  anchor: ExplorerItem | null;
}

export interface Modifiers {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** The selection after a click; `used` tells that the click selected and nothing else follows. */
export function pick(
  selection: Selection,
  modifiers: Modifiers,
  item: ExplorerItem,
  visible: readonly ExplorerItem[],
): { selection: Selection; used: boolean } {
  const keys = visible.map(itemKey);
  if (modifiers.shiftKey && selection.anchor !== null) {
    const from = keys.indexOf(itemKey(selection.anchor));
    const to = keys.indexOf(itemKey(item));
    if (from >= 0 && to >= 0) {
      const [low, high] = from <= to ? [from, to] : [to, from];
      return { selection: { items: visible.slice(low, high + 1), anchor: selection.anchor }, used: true };
    }
  }
  if (modifiers.ctrlKey || modifiers.metaKey) {
    const key = itemKey(item);
    const has = selection.items.some((entry) => itemKey(entry) === key);
    const items = has ? selection.items.filter((entry) => itemKey(entry) !== key) : [...selection.items, item];
    return { selection: { items, anchor: item }, used: true };
  }
  return { selection: { items: [item], anchor: item }, used: false };
}

/** Every folder above the path, outermost first. */
export function enclosingFolders(path: string): string[] {
  const parts = path.split('/');
  const folders: string[] = [];
  for (let i = 1; i < parts.length; i += 1) folders.push(parts.slice(0, i).join('/'));
  return folders;
}

/** The sections whose folder is the path or contains it. */
export function stagesContaining(tree: TreeFolder, path: string): Stage[] {
  const key = pathKey(path);
  return tree.folders
    .filter((folder) => folder.section && (key === pathKey(folder.path) || key.startsWith(`${pathKey(folder.path)}/`)))
    .map((folder) => folder.section!.id);
}
