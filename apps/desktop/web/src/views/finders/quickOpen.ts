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

// In order: each character of p consumes the next one of q; the spaces of q match nothing.
function inOrder(p: string, q: string): boolean {
  let from = 0;
  for (let at = 0; at < q.length; ) {
    const found = p.indexOf(q[at]!, from);
    if (found < 0) return false;
    from = found + 1;
    at += 1;
    while (at < q.length && q.charCodeAt(at) === 32) at += 1;
  }
  return true;
}

/** The score of a note's title key `t` and path key `p` for a query key `q`; null when it does not match. */
function scoreKeys(t: string, p: string, q: string): number | null {
  if (q === '') return 0;
  // The title is part of the path: a path without the query has a title without it.
  if (p.includes(q)) {
    if (t === q) return 1000;
    if (t.startsWith(q)) return 900 - t.length;
    if (t.includes(q)) return 800 - t.length;
    return 600 - p.length;
  }
  return inOrder(p, q) ? 300 - p.length : null;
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

// The matches of one query: the indices of the matching notes and their scores.
interface Matches {
  indices: Int32Array;
  scores: Int32Array;
  /** The best notes, once asked for. */
  best?: { limit: number; paths: string[] };
}

const KEPT_QUERIES = 32;

// The title and path keys of a listing, made once per listing, and the matches of the last
// queries: a query that extends one of them is only compared with that one's matches.
interface NameKeys {
  titles: string[];
  keys: string[];
  matches: Map<string, Matches>;
}

const keysOfListing = new WeakMap<readonly string[], NameKeys>();

// NUL never stands in a path, and neither NFC nor lower-casing joins anything across it: the
// keys come from one call over all paths, not from 100,000.
function pathKeys(paths: readonly string[]): string[] {
  const keys = paths.join('\0').normalize('NFC').toLowerCase().split('\0');
  return keys.length === paths.length ? keys : paths.map((path) => path.normalize('NFC').toLowerCase());
}

function titleOfKey(key: string): string {
  const name = key.slice(key.lastIndexOf('/') + 1);
  return name.endsWith('.md') ? name.slice(0, -3) : name;
}

function nameKeys(paths: readonly string[]): NameKeys {
  let keys = keysOfListing.get(paths);
  if (keys === undefined) {
    const pathKeyList = pathKeys(paths);
    const titles = pathKeyList.map(titleOfKey);
    keys = { titles, keys: pathKeyList, matches: new Map() };
    keysOfListing.set(paths, keys);
  }
  return keys;
}

function matchesOf(keys: NameKeys, count: number, q: string): Matches {
  const kept = keys.matches.get(q);
  if (kept !== undefined) return kept;
  // Whatever matches q matches every beginning of it: the longest kept beginning narrows the search.
  let base: Matches | null = null;
  let baseLength = 0;
  for (const [query, matches] of keys.matches) {
    if (query.length > baseLength && q.startsWith(query)) {
      base = matches;
      baseLength = query.length;
    }
  }
  const total = base === null ? count : base.indices.length;
  const indices = new Int32Array(total);
  const scores = new Int32Array(total);
  let found = 0;
  for (let i = 0; i < total; i += 1) {
    const index = base === null ? i : base.indices[i]!;
    const score = scoreKeys(keys.titles[index]!, keys.keys[index]!, q);
    if (score === null) continue;
    indices[found] = index;
    scores[found] = score;
    found += 1;
  }
  const matches: Matches = { indices: indices.slice(0, found), scores: scores.slice(0, found) };
  keys.matches.set(q, matches);
  if (keys.matches.size > KEPT_QUERIES) keys.matches.delete(keys.matches.keys().next().value!);
  return matches;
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

// The lowest score among the best `limit` (every match when there are fewer).
function thresholdScore(scores: Int32Array, limit: number): number {
  if (scores.length <= limit) return -Infinity;
  return scores.slice().sort()[scores.length - limit]!;
}

/**
 * The best `limit` notes for the query, best first. Only the notes at or above the
 * score of the last one listed are ordered, and among those of one score only a note
 * that would enter the list is compared by name.
 */
export function searchNotes(paths: readonly string[], query: string, limit = quickOpenLimit): string[] {
  const keys = nameKeys(paths);
  const matches = matchesOf(keys, paths.length, queryKey(query));
  if (matches.best?.limit === limit) return matches.best.paths;
  const { indices, scores } = matches;
  const threshold = thresholdScore(scores, limit);
  const best: Scored[] = [];
  for (let i = 0; i < indices.length; i += 1) {
    const score = scores[i]!;
    if (score < threshold) continue;
    const entry = { score, index: indices[i]!, path: paths[indices[i]!]! };
    const worst = best[best.length - 1];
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
  matches.best = { limit, paths: best.map((entry) => entry.path) };
  return matches.best.paths;
}

/** Makes the listing's name keys ahead of the first key typed. */
export function prepareNames(paths: readonly string[]): void {
  nameKeys(paths);
  // The collator makes its tables on its first comparison.
  compareKorean('가', '나');
}

/** Whether the creation row is offered: a plain name that no note has as its title yet. */
export function offersCreation(paths: readonly string[], query: string, reference: boolean): boolean {
  const name = query.trim();
  if (reference || name === '' || name.includes('/')) return false;
  // A note titled exactly so is among the query's matches, with the top score.
  return !matchesOf(nameKeys(paths), paths.length, queryKey(query)).scores.includes(1000);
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
