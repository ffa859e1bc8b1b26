// What the page does to notes, folders and attachments on disk: create, rename and
// move with their links, duplicate, trash, copy files in. Each action saves the open
// note first when it could be touched, runs the core command in the document queue,
// keeps the trail of paths (history, recent notes, reference tabs) in step with what
// moved, refreshes the listing and answers the dialog that asked.

import { textOf } from './bridge';
import { CoreApi } from './core';
import { runQueued, saveBeforeLeaving } from './documentQueue';
import { editorText } from './editorBridge';
import { isFileWindow } from './host';
import {
  activeView,
  openNote,
  rememberOpened,
  renameInRecentAndTabs,
  setPendingCursor,
} from './navigation';
import { baseName, joinPath } from './paths';
import { VaultPrefKeys, readStringListPref, vaultPrefKey, writeJsonPref } from './preferences';
import { appStore } from './store';
import type { LinkUpdatePreview, MoveResult } from './types';
import { newNoteFolder, refreshListing } from './vault';
import { editorLockCompartment, editorLockExtensions } from '../editor/editorLock';

/** What the file-operation dialog asks for; the dialog shows one of these. */
export type FileAction =
  | { kind: 'new'; dir: string; source?: string | null }
  | { kind: 'newFolder'; dir: string }
  | { kind: 'rename'; path: string }
  | { kind: 'move'; path: string; toDir?: string }
  | { kind: 'trash'; path: string }
  | { kind: 'renameFolder'; path: string }
  | { kind: 'moveFolder'; path: string; toDir?: string }
  | { kind: 'trashFolder'; path: string }
  | { kind: 'moveMany'; paths: string[]; toDir?: string }
  | { kind: 'trashMany'; paths: string[] }
  | { kind: 'trashAttachment'; path: string };

export type FileActionKind = FileAction['kind'];

export type ActionResult = { ok: true; links?: number; warning?: string } | { ok: false; message: string };

/** A new note's first text and where its cursor goes. */
export interface NewNoteTemplate {
  text: string;
  cursor: number;
}

export const CREATE_NOT_SAVED = '지금 문서를 저장하지 못해 새 노트를 만들지 않았습니다.';
export const RENAME_NOT_SAVED = '문서를 저장하지 못해 바꾸지 않았습니다.';
export const MOVE_NOT_SAVED = '문서를 저장하지 못해 옮기지 않았습니다.';
export const TRASH_NOT_SAVED = '문서를 저장하지 못해 지우지 않았습니다.';
export const ATTACHMENT_COUNT_NOT_SAVED = '열린 노트를 저장하지 못해 링크를 세지 못했습니다.';
export const COPY_IN_FAILED_PREFIX = '넣지 못한 파일: ';
export const ATTACHMENT_PREVIEW_NOT_SAVED = '열린 노트를 저장하지 못해 미리보기를 중단했습니다.';
export const ATTACHMENT_MOVE_NOT_SAVED = '열린 노트를 저장하지 못해 첨부 파일을 옮기지 않았습니다.';
export const FILE_COPY_FAILED_PREFIX = '파일을 복사하지 못했습니다: ';
export const REVEAL_FAILED_PREFIX = '탐색기에서 열지 못했습니다: ';
export const RECENT_MOVE_FOLDER_LIMIT = 3;

const state = () => appStore.getState();
const failed = (message: string): ActionResult => ({ ok: false, message });

// ---- the editor lock ----

function setEditorLock(locked: boolean): ReturnType<typeof activeView> {
  const view = activeView();
  view?.dispatch({ effects: editorLockCompartment.reconfigure(locked ? editorLockExtensions : []) });
  return view;
}

/**
 * Runs the task with the open note's editor taking no input, so that nothing is
 * typed into a note while its links are rewritten. The editor is unlocked afterwards
 * when it is still the active one (a document opened meanwhile comes unlocked).
 */
export async function withEditorLocked<T>(task: () => Promise<T>): Promise<T> {
  const view = setEditorLock(true);
  try {
    return await task();
  } finally {
    if (view !== null && activeView() === view) setEditorLock(false);
  }
}

/** After a move that may have rewritten the open note's links: shows the note as it now is. */
export async function reloadOpenNoteText(): Promise<void> {
  const doc = state().doc;
  if (isFileWindow() || doc === null) return;
  const fresh = await CoreApi.openDocument(doc.path);
  if (fresh.text !== editorText()) state().setDoc(fresh);
}

// ---- creating ----

/** Creates a note (with the template's text and cursor when given) and opens it. */
export async function createNote(dir: string, name: string, template?: NewNoteTemplate | null): Promise<ActionResult> {
  if (!(await saveBeforeLeaving())) return failed(CREATE_NOT_SAVED);
  try {
    await runQueued(async () => {
      const doc = template
        ? await CoreApi.createDocumentWithContent(dir, name, template.text)
        : await CoreApi.createDocument(dir, name);
      state().setEditorMode('editing');
      setPendingCursor(template ? template.cursor : null);
      state().setDoc(doc);
      rememberOpened(doc.path);
      void refreshListing();
      // After the current event: the editor may still be hidden while no note was open.
      setTimeout(() => activeView()?.focus(), 0);
    });
    return { ok: true };
  } catch (error) {
    return failed(textOf(error));
  }
}

/** A note of that name where new notes go, without a template; a refusal becomes the window's problem. */
export async function createNamedNote(name: string): Promise<void> {
  const result = await createNote(newNoteFolder(), name);
  if (!result.ok) state().setProblem({ kind: 'failed', message: result.message });
}

/** Asks the explorer for a new note (opening it when closed); the source is the note it quotes. */
export function startNewNote(source?: string | null): void {
  if (isFileWindow() || state().root === null) return;
  if (!state().explorerOpen) state().toggleExplorer();
  state().requestNewNote(source ?? null);
}

export async function createFolderAction(parent: string, name: string): Promise<ActionResult> {
  try {
    await CoreApi.createFolder(parent, name);
    await refreshListing();
    return { ok: true };
  } catch (error) {
    return failed(textOf(error));
  }
}

// ---- renaming and moving with links ----

function movedResult(result: MoveResult): ActionResult {
  if (result.warning) state().setProblem({ kind: 'notice', message: result.warning });
  return result.warning ? { ok: true, links: result.links, warning: result.warning } : { ok: true, links: result.links };
}

// The trail follows one moved note or folder (paths inside a folder move with it).
function followMove(from: string, to: string): void {
  renameInRecentAndTabs(from, to);
  state().replaceNavigationPath(from, to);
}

// The open note as the core reopened it after the move, or re-read for its rewritten links.
async function showMovedNote(result: MoveResult): Promise<void> {
  const doc = result.moved.doc;
  if (doc !== null) {
    state().setDoc(doc);
    rememberOpened(doc.path);
  } else {
    await reloadOpenNoteText();
  }
}

async function runMove(refusal: string, move: () => Promise<MoveResult>, follow: (result: MoveResult) => void) {
  return withEditorLocked(async (): Promise<ActionResult> => {
    if (!(await saveBeforeLeaving())) return failed(refusal);
    try {
      const result = await runQueued(async () => {
        const answer = await move();
        follow(answer);
        await showMovedNote(answer);
        return answer;
      });
      await refreshListing();
      return movedResult(result);
    } catch (error) {
      return failed(textOf(error));
    }
  });
}

/** Renames or moves one note, rewriting the links that point at it. */
export function renameNote(from: string, toDir: string, name: string): Promise<ActionResult> {
  return runMove(
    RENAME_NOT_SAVED,
    () => CoreApi.renameDocumentWithLinks(from, toDir, name),
    (result) => followMove(from, result.moved.path),
  );
}

/** Renames or moves a folder with every note below it, rewriting their links. */
export function renameFolderAction(from: string, toParent: string, name: string): Promise<ActionResult> {
  return runMove(
    RENAME_NOT_SAVED,
    () => CoreApi.renameFolderWithLinks(from, toParent, name),
    (result) => followMove(from, result.moved.path),
  );
}

/** The selected paths without those inside another selected path (they move with it). */
export function outermostPaths(paths: readonly string[]): string[] {
  return paths.filter((path) => !paths.some((other) => other !== path && path.startsWith(`${other}/`)));
}

/** Moves several notes and folders into one folder, rewriting their links. */
export function moveManyAction(paths: string[], toDir: string): Promise<ActionResult> {
  return runMove(
    MOVE_NOT_SAVED,
    () => CoreApi.moveManyWithLinks(paths, toDir),
    () => {
      for (const path of outermostPaths(paths)) followMove(path, joinPath(toDir, baseName(path)));
    },
  );
}

// ---- duplicating and copying in ----

/** Makes a copy of a note beside it and opens the copy. */
export async function duplicateNote(path: string): Promise<ActionResult> {
  try {
    const copy = await CoreApi.duplicateDocument(path);
    await refreshListing();
    await openNote(copy);
    return { ok: true };
  } catch (error) {
    return failed(textOf(error));
  }
}

/** Copies files from outside the vault into a folder, one after another; failures are summed up. */
export async function copyFilesIn(dir: string, files: readonly File[]): Promise<ActionResult> {
  const failures: string[] = [];
  for (const file of files) {
    try {
      // Always bytes, never the File itself: a Blob body crashes the web view.
      const bytes = new Uint8Array(await file.arrayBuffer());
      await CoreApi.copyIn(dir, file.name, bytes);
    } catch (error) {
      failures.push(`${file.name}: ${textOf(error)}`);
    }
  }
  await refreshListing();
  return failures.length === 0 ? { ok: true } : failed(COPY_IN_FAILED_PREFIX + failures.join(' / '));
}

// ---- trashing ----

function isOpenNoteInside(folder: string): boolean {
  const path = state().doc?.path;
  return path !== undefined && path.startsWith(`${folder}/`);
}

async function runTrash(touchesOpenNote: boolean, trash: () => Promise<unknown>): Promise<ActionResult> {
  if (touchesOpenNote && !(await saveBeforeLeaving())) return failed(TRASH_NOT_SAVED);
  try {
    await runQueued(async () => {
      await trash();
      if (touchesOpenNote) state().setDoc(null);
    });
    await refreshListing();
    return { ok: true };
  } catch (error) {
    return failed(textOf(error));
  }
}

export function trashNote(path: string): Promise<ActionResult> {
  return runTrash(state().doc?.path === path, () => CoreApi.trashDocument(path));
}

export function trashFolderAction(folder: string): Promise<ActionResult> {
  return runTrash(isOpenNoteInside(folder), () => CoreApi.trashFolder(folder));
}

/** Trashes a selection one item after another; what lies in a selected folder goes with it. */
export async function trashManyAction(paths: readonly string[]): Promise<ActionResult> {
  const folders = new Set(state().folders);
  const kept = paths.filter(
    (path) => !paths.some((other) => other !== path && folders.has(other) && path.startsWith(`${other}/`)),
  );
  const failures: string[] = [];
  for (const path of kept) {
    const result = folders.has(path) ? await trashFolderAction(path) : await trashNote(path);
    if (!result.ok) failures.push(`${path}: ${result.message}`);
  }
  if (failures.length === 0) return { ok: true };
  return failed(
    `${kept.length - failures.length}개는 보냈고, ${failures.length}개는 보내지 못했습니다. ${failures.join(' / ')}`,
  );
}

/** How many notes link to an attachment about to be trashed. */
export async function previewAttachmentTrashAction(path: string): Promise<LinkUpdatePreview> {
  if (!(await saveBeforeLeaving())) throw ATTACHMENT_COUNT_NOT_SAVED;
  return runQueued(() => CoreApi.previewAttachmentTrash(path));
}

export async function trashAttachmentAction(path: string): Promise<ActionResult> {
  try {
    await runQueued(() => CoreApi.trashAttachment(path));
    await refreshListing();
    return { ok: true };
  } catch (error) {
    return failed(textOf(error));
  }
}

/** What moving an attachment would rewrite; the open note is saved first. */
export async function previewAttachmentMoveAction(from: string, to: string): Promise<LinkUpdatePreview> {
  if (!(await saveBeforeLeaving())) throw ATTACHMENT_PREVIEW_NOT_SAVED;
  return runQueued(() => CoreApi.previewAttachmentMove(from, to));
}

/** Moves or renames an attachment, rewriting the links to it; failures reach the caller. */
export function moveAttachmentAction(from: string, to: string): Promise<MoveResult> {
  return withEditorLocked(async () => {
    if (!(await saveBeforeLeaving())) throw ATTACHMENT_MOVE_NOT_SAVED;
    return runQueued(async () => {
      const result = await CoreApi.renameAttachmentWithLinks(from, to);
      await refreshListing();
      await reloadOpenNoteText();
      return result;
    });
  });
}

// ---- the file outside the page ----

/** Puts the file on the system clipboard; false after a failure (reported). */
export async function copyFileToClipboardAction(path: string): Promise<boolean> {
  try {
    await CoreApi.copyFileToClipboard(path);
    return true;
  } catch (error) {
    state().setProblem({ kind: 'failed', message: FILE_COPY_FAILED_PREFIX + textOf(error) });
    return false;
  }
}

/** Shows the file or folder in the file manager; a failure is reported. */
export async function revealInExplorerAction(path: string): Promise<void> {
  try {
    await CoreApi.revealInExplorer(path);
  } catch (error) {
    state().setProblem({ kind: 'failed', message: REVEAL_FAILED_PREFIX + textOf(error) });
  }
}

/** Opens the file with its default program; a failure is reported. */
export async function openAttachmentAction(path: string): Promise<void> {
  try {
    await CoreApi.openAttachment(path);
  } catch (error) {
    state().setProblem({ kind: 'failed', message: textOf(error) });
  }
}

// ---- recent move folders ----

export function recentMoveFolders(root: string | null): string[] {
  if (root === null) return [];
  return readStringListPref(vaultPrefKey(VaultPrefKeys.recentMoveFolders, root), RECENT_MOVE_FOLDER_LIMIT);
}

export function rememberMoveFolder(root: string | null, folder: string): void {
  if (root === null) return;
  const list = [folder, ...recentMoveFolders(root).filter((entry) => entry !== folder)];
  writeJsonPref(vaultPrefKey(VaultPrefKeys.recentMoveFolders, root), list.slice(0, RECENT_MOVE_FOLDER_LIMIT));
}
