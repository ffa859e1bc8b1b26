// The vault window's vault: opening it and restoring what was open in it, reopening
// the last one at start-up, refreshing the listing and the favorites, noticing that
// the vault folder itself has gone, leaving, starter vaults and the settings.

import { textOf } from './bridge';
import { CoreApi } from './core';
import {
  blockOnConflict,
  cancelFailedSaveRetry,
  cancelLockedRetry,
  runQueued,
  saveBeforeLeaving,
  saveNow,
} from './documentQueue';
import { editorComposing, editorText } from './editorBridge';
import { isFileWindow } from './host';
import { forgetListing } from './listing';
import { memoOrSource, hasNoteSpaces, parentPath, type MemoOrSource } from './paths';
import {
  PrefKeys,
  VaultPrefKeys,
  readPref,
  readReferenceTabs,
  readStringListPref,
  vaultPrefKey,
  writePref,
} from './preferences';
import { appStore } from './store';
import type { NoteSpaces, StarterKind, TrashLocation, VaultSettings } from './types';
import { wiring } from './wiring';

export const RECENT_LIMIT = 8;
export const MISSING_RECHECK_MS = 2000;

export const OPEN_FAILED_PREFIX = '서재를 열지 못했습니다: ';
export const KEEP_FAILED_PREFIX = '보관본을 남기지 못해 나가지 않았습니다. 글을 먼저 복사해 두세요: ';
export const STARTER_NOT_SAVED =
  '지금 노트를 저장하지 못해 새 서재를 만들지 않았습니다. 아래쪽 안내를 먼저 봐 주세요.';

export type ActionResult = { ok: true } | { ok: false; message: string };

const state = () => appStore.getState();
const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The last component of a vault root, split at "\" or "/". */
export function vaultName(root: string): string {
  const parts = root.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? root;
}

/** Opens a vault in the vault window. Queues its own work: never call it from a queued task. */
export async function openVaultAt(root: string): Promise<void> {
  if (!(await saveBeforeLeaving())) {
    blockOnConflict();
    return;
  }
  state().setVaultLoading(true);
  try {
    // Queued, so that no save of the note being left runs while the vault changes.
    const lastDoc = await runQueued(async () => {
      const listing = await CoreApi.openVault(root);
      state().setVault(root, listing);
      await reloadVaultSettings();
      const present = new Set(listing.files.map((file) => file.path));
      const stored = readReferenceTabs(root);
      state().setReferenceTabs(
        stored.tabs.filter((path) => present.has(path)),
        stored.active,
      );
      state().setRecent(
        readStringListPref(vaultPrefKey(VaultPrefKeys.recent, root), RECENT_LIMIT).filter((path) => present.has(path)),
      );
      writePref(PrefKeys.lastVault, root);
      const last = readPref(vaultPrefKey(VaultPrefKeys.lastDoc, root));
      return last !== null && present.has(last) ? last : null;
    });
    if (lastDoc !== null) await wiring.openNote(lastDoc);
  } catch (error) {
    if (state().root === null && (await isVaultFolderMissing(root))) state().leaveVault(root);
    else state().setProblem({ kind: 'failed', message: OPEN_FAILED_PREFIX + textOf(error) });
  } finally {
    state().setVaultLoading(false);
  }
}

export async function reopenLastVault(): Promise<void> {
  const root = readPref(PrefKeys.lastVault);
  if (root !== null && root !== '') await openVaultAt(root);
}

/** Whether the folder is gone; a failing check counts as not missing. */
export async function isVaultFolderMissing(root: string): Promise<boolean> {
  try {
    return (await CoreApi.vaultFolderMissing(root)) === true;
  } catch {
    return false;
  }
}

// At most one listing is asked for at a time. Whoever asks while one is on its way
// gets the next one, which starts when that one ends and serves everyone who asked
// meanwhile: a burst of change events costs two listings, not one per event, and a
// caller still sees a listing asked for after its own change. The next one also
// waits as long as the last one took (when that is worth a timer), so that a vault
// whose listing takes a second, changed elsewhere every second, leaves the page and
// its saves half of the time.
let listingRound: { root: string; done: Promise<void> } | null = null;
let nextListingRound: { root: string; done: Promise<void> } | null = null;
let lastListing = { ms: 0, endedAt: 0 };
export const LISTING_REST_FROM_MS = 50;

function restAfterListing(): Promise<void> {
  const rest = lastListing.ms - (Date.now() - lastListing.endedAt);
  return rest < LISTING_REST_FROM_MS ? Promise.resolve() : delay(rest);
}

/** Forgets the listing rounds under way (a new page, or a test's fresh start). */
export function resetListingRounds(): void {
  listingRound = null;
  nextListingRound = null;
  lastListing = { ms: 0, endedAt: 0 };
}

export function refreshListing(): Promise<void> {
  if (isFileWindow()) return Promise.resolve();
  const root = state().root;
  if (root === null) return Promise.resolve();
  const running = listingRound;
  if (running === null || running.root !== root) return startListingRound(root);
  if (nextListingRound !== null && nextListingRound.root === root) return nextListingRound.done;
  const next = {
    root,
    done: running.done.then(restAfterListing).then(() => {
      if (nextListingRound === next) nextListingRound = null;
      return state().root === root ? startListingRound(root) : undefined;
    }),
  };
  nextListingRound = next;
  return next.done;
}

function startListingRound(root: string): Promise<void> {
  const round = { root, done: Promise.resolve() };
  const started = Date.now();
  round.done = listOnce(root).finally(() => {
    lastListing = { ms: Date.now() - started, endedAt: Date.now() };
    if (listingRound === round) listingRound = null;
  });
  listingRound = round;
  return round.done;
}

async function listOnce(root: string): Promise<void> {
  wiring.clearImageUrlCache();
  try {
    const listing = await CoreApi.listFiles();
    if (state().root !== root) return;
    if (state().problem?.kind === 'vaultMissing') {
      // The folder is back: what could not be saved is saved now.
      state().setProblem(null);
      void saveNow(false);
    }
    state().setListing(listing);
    state().setFavorites(listing.favorites);
    wiring.pruneReferenceTabs();
  } catch (error) {
    if (state().root !== root) return;
    if (await isVaultFolderMissing(root)) {
      void watchMissingVault();
      return;
    }
    if (state().root !== root) return;
    state().setProblem({ kind: 'failed', message: textOf(error) });
  }
}

export async function refreshFavorites(): Promise<void> {
  const root = state().root;
  if (isFileWindow() || root === null) return;
  try {
    const favorites = await CoreApi.favorites();
    if (state().root === root) state().setFavorites(favorites);
  } catch {
    // the old list stays
  }
}

export async function runFavoriteChange(task: () => Promise<unknown>): Promise<void> {
  try {
    await task();
  } catch (error) {
    state().setProblem({ kind: 'failed', message: textOf(error) });
  }
  await refreshFavorites();
}

let missingCheckRunning = false;

/**
 * Decides, inside the document queue, whether the vault folder is really gone (two
 * checks 2000 ms apart) and then either leaves the vault or, with text at risk,
 * keeps the page and shows the missing vault.
 */
export function watchMissingVault(): Promise<void> {
  if (isFileWindow()) return Promise.resolve();
  const root = state().root;
  if (root === null || missingCheckRunning) return Promise.resolve();
  missingCheckRunning = true;
  return runQueued(async () => {
    try {
      if (!(await isVaultFolderMissing(root))) return;
      await delay(MISSING_RECHECK_MS);
      if (state().root !== root || !(await isVaultFolderMissing(root))) return;
      const text = editorText();
      const atRisk = await hasEditsAtRisk(text);
      if (atRisk || editorComposing() || editorText() !== text) {
        state().setProblem({ kind: 'vaultMissing' });
        return;
      }
      await exitVault(root);
    } finally {
      missingCheckRunning = false;
    }
  });
}

/** Whether leaving now would lose edits; a failing check counts as yes. */
export async function hasEditsAtRisk(text: string | null): Promise<boolean> {
  const { doc } = state();
  if (doc === null || doc.readOnly !== null || text === null) return false;
  try {
    const check = await CoreApi.checkExternal(text);
    switch (check.kind) {
      case 'missing':
      case 'changed':
        return check.edited;
      case 'skipped': {
        const kind = state().problem?.kind;
        return kind === 'conflict' || kind === 'vaultMissing';
      }
      case 'unchanged':
        return false;
    }
  } catch {
    return true;
  }
}

export async function exitVault(root: string): Promise<void> {
  cancelLockedRetry();
  cancelFailedSaveRetry();
  wiring.cancelMissingFileRecheck();
  try {
    await CoreApi.closeVault();
  } catch {
    // the page returns to the start screen all the same
  }
  state().leaveVault(root);
  forgetListing();
}

/** Leaves a vault whose folder is missing, keeping the editor's text in the recovery store. */
export function closeVaultAction(): Promise<void> {
  return runQueued(async () => {
    const root = state().root;
    if (root === null) return;
    const text = editorText();
    if (text !== null) {
      try {
        await CoreApi.reloadFromDisk(text);
      } catch (error) {
        state().setProblem({ kind: 'failed', message: KEEP_FAILED_PREFIX + textOf(error) });
        return;
      }
    }
    await exitVault(root);
  });
}

export async function copyEditorText(): Promise<boolean> {
  const text = editorText();
  if (text === null) return false;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Creates a starter vault and opens it with its first note; answers null or the text to show. */
export async function createStarterVaultAction(parent: string, name: string, kind: StarterKind): Promise<string | null> {
  if (!(await saveBeforeLeaving())) {
    blockOnConflict();
    return STARTER_NOT_SAVED;
  }
  try {
    const made = await CoreApi.createStarterVault(parent, name, kind);
    await openVaultAt(made.root);
    if (state().root === made.root) await wiring.openNote(made.firstNote);
    return null;
  } catch (error) {
    return textOf(error);
  }
}

// ---- settings ----

export async function reloadVaultSettings(): Promise<void> {
  state().setVaultSettings(await CoreApi.vaultSettings());
}

async function changeSettings(change: (base: string | null) => Promise<unknown>): Promise<ActionResult> {
  try {
    await change(state().vaultSettings?.base ?? null);
    await reloadVaultSettings();
    return { ok: true };
  } catch (error) {
    // Show the settings as they now are.
    await reloadVaultSettings().catch(() => undefined);
    return { ok: false, message: textOf(error) };
  }
}

export function applyVaultSettings(settings: VaultSettings): Promise<ActionResult> {
  return changeSettings((base) => CoreApi.saveVaultSettings(settings, base));
}

export function applyNoteSpaces(spaces: NoteSpaces): Promise<ActionResult> {
  return changeSettings((base) => CoreApi.saveNoteSpaces(spaces, base));
}

export function copySettingsToOwnFile(): Promise<ActionResult> {
  return changeSettings((base) => CoreApi.saveSettingsCopy(base));
}

/** The folder for a new note by the vault's new-note setting ("" is the vault's top). */
export function newNoteFolder(): string {
  const { vaultSettings, doc } = state();
  const location = vaultSettings?.settings.newNote ?? { kind: 'current' };
  switch (location.kind) {
    case 'root':
      return '';
    case 'folder':
      return location.folder;
    case 'current':
      return doc !== null ? parentPath(doc.path) : '';
  }
}

export function newNoteLocationLabel(location: VaultSettings['newNote']): string {
  switch (location.kind) {
    case 'root':
      return '서재 맨 위';
    case 'current':
      return '지금 노트의 폴더';
    case 'folder':
      return location.folder;
  }
}

export function attachmentFolderLabel(value: string): string {
  if (value === './' || value === '.' || value === '') return '노트와 같은 폴더';
  if (value === '/') return '서재 맨 위';
  if (value.startsWith('./')) return `노트 아래 ${value.slice(2).replace(/\/$/, '')} 폴더`;
  return value;
}

export function trashLabel(trash: TrashLocation): string {
  return trash === 'vault' ? '서재 휴지통 (.trash)' : '이 PC의 휴지통';
}

// ---- note spaces of the open vault ----

function storeSpaces(): NoteSpaces | null {
  return state().vaultSettings?.spaces ?? null;
}

export function vaultHasNoteSpaces(spaces: NoteSpaces | null = storeSpaces()): boolean {
  return hasNoteSpaces(spaces);
}

export function spaceOf(path: string, spaces: NoteSpaces | null = storeSpaces()): MemoOrSource | null {
  return memoOrSource(path, spaces);
}

/** A thought about a source note goes to the inbox; otherwise the vault's setting decides. */
export function newNoteFolderFor(source?: string | null): string {
  const spaces = storeSpaces();
  const inbox = spaces?.inboxFolder;
  if (source && inbox && memoOrSource(source, spaces) === 'source') return inbox;
  return newNoteFolder();
}
