// Opening notes in the vault window and the trail of where the user has been (back
// and forward, the last note per vault, the recent notes), the reference tabs that
// follow renames, the cache of image addresses, and the editor operations that page
// code reaches through the editor bridge.

import { EditorView } from '@codemirror/view';
import { textOf } from './bridge';
import { CoreApi } from './core';
import { blockOnConflict, runQueued, saveBeforeLeaving } from './documentQueue';
import { activeEditor, editorText } from './editorBridge';
import { host, isFileWindow } from './host';
import { VaultPrefKeys, readStringListPref, vaultPrefKey, writeJsonPref, writePref } from './preferences';
import { appStore } from './store';
import { RECENT_LIMIT } from './vault';
import type { LinkTarget } from '../editor/facets';
import { HostedEditor } from '../editor/hostedEditor';
import { endFind, setEditorFindQuery, stepFind } from '../editor/find';
import { findHeading, outlineOf } from '../editor/outline';
import { quoteWithSource, type QuoteSource } from './quoting';

export const IMAGE_CACHE_LIMIT = 32;
export const OPEN_NOTE_FAILED_PREFIX = '문서를 열지 못했습니다: ';
/** A selection becomes the find query only up to this length and on one line. */
export const FIND_SEED_LIMIT = 200;
export const SCROLL_MARGIN_PX = 24;
export const FOLLOW_FAILED_PREFIX = '링크를 열지 못했습니다: ';
export const NO_FOLLOW_IN_FILE_WINDOW = '서재 밖 파일 창에서는 위키링크를 따라가지 않습니다.';
export const LINK_NOT_FOUND_SUFFIX = '을(를) 찾지 못했습니다.';

const state = () => appStore.getState();

// ---- opening notes ----

/**
 * Opens a note in the editor after the note being left was saved. With a history
 * index the trail keeps its entries and only moves; without one the note is
 * recorded as a new step. With a heading, the note opens scrolled to it. Settles
 * when the queued open is done.
 */
export async function openNote(path: string, historyIndex?: number, heading?: string | null): Promise<void> {
  if (state().doc?.path === path) return;
  if (!(await saveBeforeLeaving())) {
    blockOnConflict();
    return;
  }
  await runQueued(async () => {
    try {
      const doc = await CoreApi.openDocument(path);
      setPendingScroll(headingPosition(doc.text, heading ?? null));
      state().setDoc(doc);
      if (historyIndex === undefined) state().recordNavigation(path);
      else state().setNavigationIndex(historyIndex);
      rememberLastDoc(path);
      pushRecent(path);
    } catch (error) {
      state().setProblem({ kind: 'failed', message: OPEN_NOTE_FAILED_PREFIX + textOf(error) });
    }
  });
}

/** Opens the history entry `step` away from the current one (-1 back, +1 forward). */
export async function goBackForward(step: -1 | 1): Promise<void> {
  const { navigationHistory, navigationIndex } = state();
  const index = navigationIndex + step;
  const path = navigationHistory[index];
  if (path === undefined) return;
  await openNote(path, index);
}

function rememberLastDoc(path: string): void {
  const root = state().root;
  if (root !== null) writePref(vaultPrefKey(VaultPrefKeys.lastDoc, root), path);
}

/** For a note that became the open one by other means (created, renamed, followed). */
export function rememberOpened(path: string): void {
  rememberLastDoc(path);
  pushRecent(path);
  state().recordNavigation(path);
}

// ---- following links ----

/** A Markdown link's target as a note title: percent-decoded, without "./" and ".md". */
export function linkTextToTitle(text: string): string {
  let title: string;
  try {
    title = decodeURIComponent(text);
  } catch {
    title = text;
  }
  if (title.startsWith('./')) title = title.slice(2);
  return title.replace(/\.md$/i, '');
}

/** The position of the heading with that title in the text, or null. */
export function headingPosition(text: string, heading: string | null): number | null {
  if (heading === null) return null;
  return findHeading(outlineOf(text), heading)?.position ?? null;
}

// The core names attachments only by file names with an extension other than ".md";
// for any other link the question is not sent (it lists the whole vault to answer null).
function mayNameAttachment(text: string, wikilink: boolean): boolean {
  let target = wikilink ? (text.split('|')[0] ?? '').split('#')[0] ?? '' : text;
  try {
    target = decodeURIComponent(target);
  } catch {
    // as written
  }
  const name = target.trim().split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 && !/\.md$/i.test(name);
}

/**
 * Follows a link clicked in the editor (`from` absent) or in the reference view
 * (`from`: its note): tags search the vault, web addresses go to the system's opener,
 * attachments open with their program, notes open in the editor or the reference view.
 */
export async function followLink(target: LinkTarget, from?: string): Promise<void> {
  if (target.kind === 'tag') {
    if (!isFileWindow() && state().root !== null) state().openSearchWith(target.tag);
    return;
  }
  try {
    if (target.kind === 'url') {
      await host.openUrl(target.url);
      return;
    }
    if (isFileWindow()) {
      state().setProblem({ kind: 'notice', message: NO_FOLLOW_IN_FILE_WINDOW });
      return;
    }
    const source = from ?? state().doc?.path;
    if (source === undefined) return;
    const wikilink = target.kind === 'wikilink';
    const text = wikilink ? target.inner : target.target;
    if (mayNameAttachment(text, wikilink)) {
      const attachment = await CoreApi.resolveAttachment(text, source, wikilink);
      if (attachment !== null) {
        await CoreApi.openAttachment(attachment);
        return;
      }
    }
    const jump = wikilink
      ? await CoreApi.resolveLinkJump(text, source)
      : { path: await CoreApi.resolveWikilink(linkTextToTitle(text), source), heading: null };
    if (jump.path === null) {
      state().setProblem({ kind: 'notice', message: `"${text.split('|')[0]}"${LINK_NOT_FOUND_SUFFIX}` });
      return;
    }
    if (jump.path === state().doc?.path) {
      const at = headingPosition(editorText() ?? '', jump.heading);
      if (at !== null) scrollEditorTo(at);
      return;
    }
    const { splitViewOpen, focusMode } = state();
    if (from !== undefined || (splitViewOpen && !focusMode)) {
      state().openReference(jump.path);
      state().setReferenceHeading(jump.heading === null ? null : { path: jump.path, heading: jump.heading });
      return;
    }
    await openNote(jump.path, undefined, jump.heading);
  } catch (error) {
    state().setProblem({ kind: 'failed', message: FOLLOW_FAILED_PREFIX + textOf(error) });
  }
}

// ---- recent notes ----

export function readRecent(root: string): string[] {
  return readStringListPref(vaultPrefKey(VaultPrefKeys.recent, root), RECENT_LIMIT);
}

export function setRecentNotes(list: string[]): void {
  state().setRecent(list);
  const root = state().root;
  if (root !== null) writeJsonPref(vaultPrefKey(VaultPrefKeys.recent, root), list);
}

export function pushRecent(path: string): void {
  setRecentNotes([path, ...state().recent.filter((entry) => entry !== path)].slice(0, RECENT_LIMIT));
}

/** `to` in place of `from` at the beginning of a path that is `from` or lies inside it. */
export function renamedPath(path: string, from: string, to: string): string {
  return path === from || path.startsWith(`${from}/`) ? to + path.slice(from.length) : path;
}

/** After a note or folder moved: the recent list and the reference tabs follow it. */
export function renameInRecentAndTabs(from: string, to: string): void {
  const { recent, referenceTabs, referencePath } = state();
  setRecentNotes(recent.map((path) => renamedPath(path, from, to)));
  state().setReferenceTabs(
    referenceTabs.map((path) => renamedPath(path, from, to)),
    referencePath === null ? null : renamedPath(referencePath, from, to),
  );
}

/** After a listing: reference tabs whose note left the listing go. */
export function pruneReferenceTabs(): void {
  const { files, referenceTabs, referencePath } = state();
  // Without tabs there is nothing to prune, and no set of every path to make.
  if (referenceTabs.length === 0) return;
  const present = new Set(files.map((file) => file.path));
  const kept = referenceTabs.filter((path) => present.has(path));
  if (kept.length !== referenceTabs.length) state().setReferenceTabs(kept, referencePath);
}

/** Opens a note as a reference tab, showing the reference view and leaving focus mode. */
export function openInReference(path: string): void {
  state().openReference(path);
  if (!state().splitViewOpen) state().setSplitViewOpen(true);
  if (state().focusMode) state().toggleFocusMode();
}

// ---- image addresses ----

const imageCache = new Map<string, Promise<string | null>>();

/** The address of a note's picture; concurrent and repeated requests share one command. */
export function resolveImageUrl(note: string, target: string): Promise<string | null> {
  const key = `${note}\n${target}`;
  const cached = imageCache.get(key);
  if (cached !== undefined) {
    imageCache.delete(key);
    imageCache.set(key, cached);
    return cached;
  }
  const request = CoreApi.resolveLocalImageAsset(note, target);
  imageCache.set(key, request);
  request.catch(() => {
    if (imageCache.get(key) === request) imageCache.delete(key);
  });
  while (imageCache.size > IMAGE_CACHE_LIMIT) {
    const oldest = imageCache.keys().next().value;
    if (oldest === undefined) break;
    imageCache.delete(oldest);
  }
  return request;
}

export function clearImageUrlCache(): void {
  imageCache.clear();
}

// ---- the active editor ----

/** The open note's editor view, or null. */
export function activeView(): EditorView | null {
  const editor = activeEditor();
  return editor instanceof HostedEditor ? editor.view : null;
}

export interface PendingSelection {
  top: number;
  anchor: number;
  head: number;
  focused: boolean;
}

let pendingScroll: number | null = null;
let pendingCursor: number | null = null;
let pendingSelection: PendingSelection | null = null;

export function setPendingScroll(position: number | null): void {
  pendingScroll = position;
}

export function setPendingCursor(position: number | null): void {
  pendingCursor = position;
}

export function setPendingSelection(selection: PendingSelection | null): void {
  pendingSelection = selection;
}

export function takePendingScroll(): number | null {
  const value = pendingScroll;
  pendingScroll = null;
  return value;
}

export function takePendingCursor(): number | null {
  const value = pendingCursor;
  pendingCursor = null;
  return value;
}

export function takePendingSelection(): PendingSelection | null {
  const value = pendingSelection;
  pendingSelection = null;
  return value;
}

/** Scrolls the editor so that the position stands at the top, 24 px below the edge. */
export function scrollEditorTo(position: number): void {
  const view = activeView();
  if (view === null) return;
  const at = Math.max(0, Math.min(position, view.state.doc.length));
  view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: SCROLL_MARGIN_PX }) });
}

/**
 * Puts the text, quoted with its source, in place of the open note's selection, with
 * a blank line after it. A note that cannot be saved gets nothing: the quote would
 * look written and never reach the file.
 */
export function insertQuote(text: string, source: QuoteSource | null): void {
  const view = activeView();
  const quote = quoteWithSource(text, source);
  if (view === null || quote === null || (state().doc?.readOnly ?? null) !== null) return;
  const insert = `${quote}\n\n`;
  const { from, to } = view.state.selection.main;
  view.dispatch({
    changes: { from, to, insert },
    selection: { anchor: from + insert.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
  });
  view.focus();
  state().setSaveState('editing');
}

/** Opens the find bar, seeded with a short one-line selection. */
export function openFindBar(): void {
  const view = activeView();
  if (view !== null) {
    const { from, to } = view.state.selection.main;
    const selected = view.state.sliceDoc(from, to);
    if (selected !== '' && !/[\r\n]/.test(selected) && selected.length <= FIND_SEED_LIMIT) {
      state().setFindQuery(selected);
    }
  }
  state().setFindOpen(true);
  window.dispatchEvent(new Event('mf-find-focus'));
}

export function setFindQueryInEditor(query: string): void {
  const view = activeView();
  if (view !== null) setEditorFindQuery(view, query);
}

export function stepFindMatch(step: 1 | -1): void {
  const view = activeView();
  if (view !== null) stepFind(view, step);
}

/** Closes the find bar; a writable editor keeps the current match selected. */
export function closeFind(): void {
  state().setFindOpen(false);
  const view = activeView();
  if (view === null) return;
  endFind(view, !view.state.readOnly);
  view.focus();
}
