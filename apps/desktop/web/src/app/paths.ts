// Vault-relative paths ("/"-separated, "" for the vault's top) and the rules that
// place a note in a note space and a stage.

import type { FileEntry, NoteSpaces } from './types';

export function baseName(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.slice(slash + 1);
}

export function parentPath(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function joinPath(folder: string, name: string): string {
  return folder === '' ? name : `${folder}/${name}`;
}

export function noteTitle(path: string): string {
  const name = baseName(path);
  return name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name;
}

/** Two paths name the same place when their keys are equal. */
export function pathKey(path: string): string {
  return path.normalize('NFC').toLowerCase().replace(/\/+$/, '');
}

/** Whether the path is the folder or lies below it; the top folder "" contains nothing. */
export function isWithin(path: string, folder: string): boolean {
  const folderKey = pathKey(folder);
  if (folderKey === '') return false;
  const key = pathKey(path);
  return key === folderKey || key.startsWith(`${folderKey}/`);
}

// ---- note spaces ----

export type SpaceKind = 'notebook' | 'thought' | 'source';
export type MemoOrSource = 'memo' | 'source';
export type Stage = 'refining' | 'settled';

export const Stages: readonly Stage[] = ['refining', 'settled'];
export const StageLabels: Readonly<Record<Stage, string>> = { refining: '다듬는 중', settled: '정리된 것' };

type Spaces = Partial<NoteSpaces> | null | undefined;

function folderOf(value: string | null | undefined): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function slipBox(spaces: Spaces): string | null {
  return folderOf(spaces?.slipBoxFolder);
}

function inbox(spaces: Spaces): string | null {
  return folderOf(spaces?.inboxFolder);
}

function quickMemo(spaces: Spaces): string | null {
  return folderOf(spaces?.quickMemoFolder);
}

/** The set folders among slip box, inbox and quick memo, in that order. */
export function spaceFolders(spaces: Spaces): string[] {
  return [slipBox(spaces), inbox(spaces), quickMemo(spaces)].filter((folder): folder is string => folder !== null);
}

export function hasNoteSpaces(spaces: Spaces): boolean {
  return spaceFolders(spaces).length > 0;
}

export function hasThoughtSpaces(spaces: Spaces): boolean {
  return slipBox(spaces) !== null || inbox(spaces) !== null;
}

export function memoOrSource(path: string, spaces: Spaces): MemoOrSource | null {
  const folders = spaceFolders(spaces);
  if (folders.length === 0) return null;
  return folders.some((folder) => isWithin(path, folder)) ? 'memo' : 'source';
}

function within(path: string, folder: string | null): boolean {
  return folder !== null && isWithin(path, folder);
}

export function noteKind(path: string, spaces: Spaces): SpaceKind {
  if (within(path, quickMemo(spaces))) return 'notebook';
  if (within(path, slipBox(spaces)) || within(path, inbox(spaces))) return 'thought';
  return 'source';
}

export function inboxCount(files: readonly FileEntry[], spaces: Spaces): number | null {
  const folder = inbox(spaces);
  if (folder === null) return null;
  return files.filter((file) => isWithin(file.path, folder)).length;
}

/** Whether a set space folder of that kind lies strictly below the folder. */
export function containsSpaceFolder(folder: string, kind: SpaceKind, spaces: Spaces): boolean {
  if (pathKey(folder) === '' || kind === 'source') return false;
  const candidates = kind === 'notebook' ? [quickMemo(spaces)] : [slipBox(spaces), inbox(spaces)];
  return candidates.some(
    (candidate) => candidate !== null && isWithin(candidate, folder) && pathKey(candidate) !== pathKey(folder),
  );
}

export function isRefiningStage(stage: Stage): boolean {
  return stage === 'refining';
}

export function hasDistinctStageFolders(spaces: Spaces): boolean {
  const box = slipBox(spaces);
  const tray = inbox(spaces);
  return box !== null && tray !== null && pathKey(box) !== pathKey(tray);
}

export function stageFolder(stage: Stage, spaces: Spaces): string | null {
  if (!hasDistinctStageFolders(spaces)) return null;
  return stage === 'refining' ? inbox(spaces) : slipBox(spaces);
}

export function stageOfPath(path: string, spaces: Spaces): Stage | null {
  if (!hasDistinctStageFolders(spaces) || noteKind(path, spaces) !== 'thought') return null;
  const tray = inbox(spaces) as string;
  const box = slipBox(spaces) as string;
  const inTray = isWithin(path, tray);
  const inBox = isWithin(path, box);
  if (inTray && inBox) return pathKey(tray).length > pathKey(box).length ? 'refining' : 'settled';
  if (inTray) return 'refining';
  if (inBox) return 'settled';
  return null;
}
