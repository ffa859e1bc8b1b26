// What quick open lists: notes scored against the typed name, the vault's folders to
// browse, the recent notes, and the row that creates a note of the typed name.

import { baseName, noteTitle } from '../../app/paths';
import type { FileEntry } from '../../app/types';
import { compareKorean } from '../controls';

export const quickOpenLimit = 50;

export type QuickOpenRow =
  | { kind: 'note'; path: string; depth: number }
  | { kind: 'folder'; dir: string; name: string; depth: number; open: boolean }
  | { kind: 'create' };

export type QuickOpenMode = 'browsing' | 'searching' | 'recent';

export function quickOpenMode(query: string, reference: boolean): QuickOpenMode {
  if (query.trim() === '') return reference ? 'browsing' : 'recent';
  return 'searching';
}

/** The query as it is compared: NFC, lower case, trimmed. */
export function queryKey(query: string): string {
  return query.normalize('NFC').toLowerCase().trim();
}

/** The score of a note's title key `t` and path key `p` for a query key `q`; null when it does not match. */
function scoreKeys(t: string, p: string, q: string): number | null {
  if (q === '') return 0;
  if (t === q) return 1000;
  if (t.startsWith(q)) return 900 - t.length;
  if (t.includes(q)) return 800 - t.length;
  if (p.includes(q)) return 600 - p.length;
  // In order: each character of p consumes the next one of q; the spaces of q match nothing.
  let at = 0;
  for (let i = 0; i < p.length && at < q.length; i += 1) {
    if (p.charCodeAt(i) === q.charCodeAt(at)) {
      at += 1;
      while (at < q.length && q.charCodeAt(at) === 32) at += 1;
    }
  }
  return at === q.length ? 300 - p.length : null;
}

/** How well a note's path matches the query; null when it does not. */
export function quickOpenScore(path: string, query: string): number | null {
  return scoreKeys(noteTitle(path).normalize('NFC').toLowerCase(), path.normalize('NFC').toLowerCase(), queryKey(query));
}

const pathsOfListing = new WeakMap<readonly FileEntry[], readonly string[]>();

/** The listing's note paths, the same array for the same listing. */
export function listingPaths(files: readonly FileEntry[]): readonly string[] {
  let paths = pathsOfListing.get(files);
  if (paths === undefined) {
    paths = files.map((file) => file.path);
    pathsOfListing.set(files, paths);
  }
  return paths;
}

// The title and path keys of a listing, made once per listing: a keystroke then only compares.
interface NameKeys {
  paths: readonly string[];
  titles: string[];
  keys: string[];
  titleSet: Set<string>;
}

const keysOfListing = new WeakMap<readonly string[], NameKeys>();

function nameKeys(paths: readonly string[]): NameKeys {
  let keys = keysOfListing.get(paths);
  if (keys === undefined) {
    const titles = paths.map((path) => noteTitle(path).normalize('NFC').toLowerCase());
    keys = {
      paths,
      titles,
      keys: paths.map((path) => path.normalize('NFC').toLowerCase()),
      titleSet: new Set(titles),
    };
    keysOfListing.set(paths, keys);
  }
  return keys;
}

interface Scored {
  score: number;
  index: number;
  path: string;
}

// Higher score first, then the path by the collator, then the listing's order.
function before(a: Scored, b: Scored): boolean {
  if (a.score !== b.score) return a.score > b.score;
  const order = compareKorean(a.path, b.path);
  return order !== 0 ? order < 0 : a.index < b.index;
}

/**
 * The best `limit` notes for the query, best first. Only a note that would enter the
 * kept list is compared by name, so a keystroke over a large vault sorts no more
 * than it lists.
 */
export function searchNotes(paths: readonly string[], query: string, limit = quickOpenLimit): string[] {
  const q = queryKey(query);
  const { titles, keys } = nameKeys(paths);
  const best: Scored[] = [];
  for (let index = 0; index < paths.length; index += 1) {
    const score = scoreKeys(titles[index]!, keys[index]!, q);
    if (score === null) continue;
    const worst = best[best.length - 1];
    if (best.length === limit && worst !== undefined && score < worst.score) continue;
    const entry = { score, index, path: paths[index]! };
    if (best.length === limit && worst !== undefined && !before(entry, worst)) continue;
    let low = 0;
    let high = best.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (before(best[middle]!, entry)) low = middle + 1;
      else high = middle;
    }
    best.splice(low, 0, entry);
    if (best.length > limit) best.pop();
  }
  return best.map((entry) => entry.path);
}

/** Whether the creation row is offered: a plain name that no note has as its title yet. */
export function offersCreation(paths: readonly string[], query: string, reference: boolean): boolean {
  const name = query.trim();
  if (reference || name === '' || name.includes('/')) return false;
  return !nameKeys(paths).titleSet.has(name.normalize('NFC').toLowerCase());
}

/** Every folder above the path, nearest first. */
export function ancestorFolders(path: string): string[] {
  const folders: string[] = [];
  for (let slash = path.lastIndexOf('/'); slash > 0; slash = path.lastIndexOf('/', slash - 1)) {
    folders.push(path.slice(0, slash));
  }
  return folders;
}

// The folders and notes of a listing as a tree, each level sorted when first shown.
interface FolderNode {
  dir: string;
  folders: Map<string, FolderNode>;
  notes: string[];
  sorted: boolean;
  folderList: FolderNode[];
}

const treeOfListing = new WeakMap<readonly string[], FolderNode>();

function folderNode(dir: string): FolderNode {
  return { dir, folders: new Map(), notes: [], sorted: false, folderList: [] };
}

function folderTree(paths: readonly string[]): FolderNode {
  let root = treeOfListing.get(paths);
  if (root === undefined) {
    root = folderNode('');
    for (const path of paths) {
      let node = root;
      let start = 0;
      for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', start)) {
        const name = path.slice(start, slash);
        let next = node.folders.get(name);
        if (next === undefined) {
          next = folderNode(path.slice(0, slash));
          node.folders.set(name, next);
        }
        node = next;
        start = slash + 1;
      }
      node.notes.push(path);
    }
    treeOfListing.set(paths, root);
  }
  return root;
}

function sortLevel(node: FolderNode): void {
  if (node.sorted) return;
  node.folderList = [...node.folders.values()].sort((a, b) => compareKorean(baseName(a.dir), baseName(b.dir)));
  node.notes.sort((a, b) => compareKorean(noteTitle(a), noteTitle(b)));
  node.sorted = true;
}

/** The rows of the browsing tree: at each level its folders (open ones with their rows), then its notes. */
export function folderTreeRows(paths: readonly string[], open: ReadonlySet<string>): QuickOpenRow[] {
  const rows: QuickOpenRow[] = [];
  const walk = (node: FolderNode, depth: number): void => {
    sortLevel(node);
    for (const folder of node.folderList) {
      const isOpen = open.has(folder.dir);
      rows.push({ kind: 'folder', dir: folder.dir, name: baseName(folder.dir), depth, open: isOpen });
      if (isOpen) walk(folder, depth + 1);
    }
    for (const path of node.notes) rows.push({ kind: 'note', path, depth });
  };
  walk(folderTree(paths), 0);
  return rows;
}

/** The rows quick open lists for the query, the mode and the recent notes. */
export function quickOpenRows(
  paths: readonly string[],
  query: string,
  reference: boolean,
  recent: readonly string[],
  open: ReadonlySet<string>,
): QuickOpenRow[] {
  const mode = quickOpenMode(query, reference);
  const rows: QuickOpenRow[] =
    mode === 'browsing'
      ? folderTreeRows(paths, open)
      : mode === 'searching'
        ? searchNotes(paths, query).map((path) => ({ kind: 'note', path, depth: 0 }))
        : recent.map((path) => ({ kind: 'note', path, depth: 0 }));
  if (offersCreation(paths, query, reference)) rows.push({ kind: 'create' });
  return rows;
}
