// The open note's file changed behind the page's back: reload silently when the
// user has not touched the note, warn when that cannot be done, follow a note that
// was moved, treat a vanished note as a conflict, never drop the user's text. Also
// the lost edits, the two ways out of a conflict and leaving a window unsaved.

import { textOf } from './bridge';
import { CoreApi } from './core';
import {
  SAVE_FAILED_PREFIX,
  applySaveOutcome,
  holdSavesUntilChosen,
  isSettledOutcome,
  retryFailedSaveLater,
  runQueued,
  saveNextWillCompare,
  saveNow,
  savesHeld,
} from './documentQueue';
import { activeEditor, editorDocument, editorStillShows, editorText, textArgument } from './editorBridge';
import { host, isFileWindow } from './host';
import { activeView, rememberOpened, renameInRecentAndTabs, setPendingSelection } from './navigation';
import { appStore } from './store';
import type { SaveOutcome } from './types';
import { isVaultFolderMissing, refreshListing, watchMissingVault } from './vault';

export const MISSING_FILE_RECHECK_MS = 2000;
export const FOLLOWED_NOTICE = '열린 노트가 바깥에서 옮겨지거나 이름이 바뀌어 따라갔습니다: ';
export const CLOSED_MISSING_NOTICE = '파일이 없어져 문서를 닫았습니다. 편집하던 내용은 충돌 보관본에 있습니다.';

const state = () => appStore.getState();

let recheckTimer: ReturnType<typeof setTimeout> | null = null;
let stopFollowingOpenNote: (() => void) | null = null;

export function cancelMissingFileRecheck(): void {
  if (recheckTimer !== null) clearTimeout(recheckTimer);
  recheckTimer = null;
  stopFollowingOpenNote?.();
  stopFollowingOpenNote = null;
}

// The second look belongs to the note that went missing: opening another note
// cancels it, or it would find that note's answer and call it deleted.
function startMissingFileRecheck(path: string): void {
  cancelMissingFileRecheck();
  stopFollowingOpenNote = appStore.subscribe((now) => {
    if (now.doc?.path !== path) cancelMissingFileRecheck();
  });
  recheckTimer = setTimeout(() => {
    cancelMissingFileRecheck();
    void checkOnDisk(path);
  }, MISSING_FILE_RECHECK_MS);
}

/**
 * Compares the open note with its file on disk and acts on the answer. A first
 * "missing" only waits 2000 ms for a second look, since file-syncing programs
 * often delete and re-create a file.
 */
export function checkOpenNoteOnDisk(recheck = false): Promise<void> {
  return checkOnDisk(recheck ? (state().doc?.path ?? null) : null);
}

// `recheckOf`: the note whose second look this is (null for a first look).
function checkOnDisk(recheckOf: string | null): Promise<void> {
  const recheck = recheckOf !== null;
  return runQueued(async () => {
    const { doc, problem, root } = state();
    if (doc === null || problem?.kind === 'conflict' || problem?.kind === 'vaultMissing' || savesHeld()) return;
    // Another note was opened while the second look waited in the queue.
    if (recheck && doc.path !== recheckOf) return;
    const asked = editorDocument();
    if (asked === null) return;
    // A save of the same text queued right behind answers what this check would find (a
    // changed or vanished file is its conflict): the text is not sent twice in a row. A
    // second look is never given up, since it may follow a moved note.
    const saveAnswers = () => !recheck && saveNextWillCompare(doc, asked);
    if (saveAnswers()) return;
    let check;
    try {
      check = await CoreApi.checkExternal(textArgument(asked, saveAnswers));
    } catch {
      return;
    }
    // Joined only on the rare ways that need the text itself.
    const text = () => asked.toString();
    switch (check.kind) {
      case 'skipped':
        return;
      case 'unchanged':
        if (state().problem?.kind === 'external') state().setProblem(null);
        return;
      case 'changed':
        // Typed while the core was asked: edits too.
        if (check.edited || !editorStillShows(asked)) {
          // The core keeps the text as a conflict copy and reports the conflict.
          void saveNow(false);
        } else if (check.lost) {
          await refreshLostEdit(true);
        } else if (state().problem?.kind !== 'lostEdit' && !(await reloadIfUntouchedAction(text())) && !savesHeld()) {
          state().setProblem({ kind: 'external' });
        }
        return;
      case 'missing':
        if (root !== null && !isFileWindow() && (await isVaultFolderMissing(root))) {
          void watchMissingVault();
          return;
        }
        if (!recheck) {
          startMissingFileRecheck(doc.path);
          return;
        }
        if (await followMovedNote(doc.path, text(), check.edited)) return;
        if (check.edited || !editorStillShows(asked)) void saveNow(false);
        else state().setProblem({ kind: 'conflict', deleted: true });
        return;
    }
  });
}

/** Shows the lost edit the core holds for the open note, if any. */
export async function refreshLostEdit(stale: boolean): Promise<void> {
  const path = state().doc?.path;
  if (path === undefined) return;
  let lost;
  try {
    lost = await CoreApi.lostEdit();
  } catch {
    return;
  }
  if (lost !== null && state().doc?.path === path && state().problem?.kind !== 'conflict') {
    state().setProblem({ kind: 'lostEdit', lost, stale });
  }
}

export async function dismissLostEditAction(): Promise<void> {
  try {
    await CoreApi.dismissLostEdit();
  } catch {
    // the lost edit stays in the core; the notice goes all the same
  }
  if (state().problem?.kind === 'lostEdit') state().setProblem(null);
}

/**
 * Follows the open note to where another program moved it (runs inside the queue).
 * Answers whether it was followed. What the user typed since the check counts as
 * edits too, and the editor keeps its text as it is when the note is switched.
 */
export async function followMovedNote(oldPath: string, text: string, edited: boolean): Promise<boolean> {
  let moved;
  try {
    moved = await CoreApi.followMovedDocument();
  } catch {
    return false;
  }
  if (moved === null) return false;
  const mine = editorText() ?? text;
  let outcome: SaveOutcome | null = null;
  let failure: string | null = null;
  if (edited || mine !== text) {
    try {
      outcome = await CoreApi.save(mine, false);
    } catch (error) {
      failure = SAVE_FAILED_PREFIX + textOf(error);
    }
  }
  const sent = outcome !== null || failure !== null ? mine : null;
  const shown = sent === null ? moved.text : (editorText() ?? mine);
  renameInRecentAndTabs(oldPath, moved.path);
  state().replaceNavigationPath(oldPath, moved.path);
  state().setDoc(shown === moved.text ? moved : { ...moved, text: shown });
  rememberOpened(moved.path);
  await refreshListing();
  // The save's outcome is applied to the followed note, after the switch, so that a
  // problem it reports is not wiped by it; such a problem outranks the notice.
  if (outcome !== null) applySaveOutcome(outcome, mine);
  if (outcome?.kind === 'failed' || failure !== null) retryFailedSaveLater();
  if (failure !== null) state().setProblem({ kind: 'failed', message: failure });
  else if (outcome === null || isSettledOutcome(outcome)) {
    state().setProblem({ kind: 'notice', message: FOLLOWED_NOTICE + moved.path });
  }
  // Typed while the save was in flight: the new editor state has no autosave pending for it.
  const written = outcome?.kind === 'saved' || outcome?.kind === 'unchanged';
  if (written && shown !== mine) void saveNow(false);
  return true;
}

/**
 * Replaces the open document by its disk version when the user has not touched it,
 * keeping the selection, scroll offset and focus. Refused during a composition and
 * when the text changed while the core was asked.
 */
export async function reloadIfUntouchedAction(text: string): Promise<boolean> {
  const editor = activeEditor();
  if (editor === null || editor.composing || editorText() !== text) return false;
  let doc;
  try {
    doc = await CoreApi.reloadIfUntouched(text);
  } catch {
    return false;
  }
  if (doc === null) return false;
  const now = activeEditor();
  if (now === null || now.composing || editorText() !== text) {
    // The core has taken the disk version already; the editor holds typing on the old
    // one. Saving it would silently replace the other version: the user chooses.
    holdSavesUntilChosen();
    return false;
  }
  const view = activeView();
  if (view !== null) {
    const { anchor, head } = view.state.selection.main;
    setPendingSelection({ top: view.scrollDOM.scrollTop, anchor, head, focused: view.hasFocus });
  }
  state().setDoc(doc);
  return true;
}

/** Takes the disk version; the editor's text goes to the recovery store first. */
export function reloadFromDiskAction(): Promise<void> {
  return runQueued(async () => {
    const text = editorText();
    if (text === null) return;
    try {
      const doc = await CoreApi.reloadFromDisk(text);
      state().setDoc(doc);
      if (doc === null) {
        state().setProblem({ kind: 'notice', message: CLOSED_MISSING_NOTICE });
        void refreshListing();
      }
    } catch (error) {
      state().setProblem({ kind: 'failed', message: textOf(error) });
    }
  });
}

/** Writes the editor's text over the disk version (or anew when the file is gone). */
export function overwriteWithMineAction(): Promise<void> {
  return runQueued(async () => {
    const text = editorText();
    if (text === null) return;
    try {
      const outcome = await CoreApi.overwriteWithMine(text);
      applySaveOutcome(outcome, text);
      if (outcome.kind === 'saved') void refreshListing();
    } catch (error) {
      state().setProblem({ kind: 'failed', message: SAVE_FAILED_PREFIX + textOf(error) });
    }
  });
}

/** Puts an earlier version in the editor and saves it; answers whether it is saved now. */
export async function replaceTextAndSave(text: string): Promise<boolean> {
  const view = activeView();
  const { doc, problem } = state();
  if (view === null || doc === null || doc.readOnly !== null || problem?.kind === 'conflict') return false;
  if (view.state.doc.toString() !== text) {
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: text },
      selection: { anchor: 0 },
      scrollIntoView: true,
    });
    state().setSaveState('editing');
  }
  const outcome = await saveNow(true);
  view.focus();
  return outcome !== null && (outcome.kind === 'saved' || outcome.kind === 'unchanged');
}

/** Closes the window although the note could not be saved. */
export async function closeWithoutSaving(): Promise<void> {
  const kind = state().problem?.kind;
  const text = editorText();
  if (text !== null && (kind === 'conflict' || kind === 'vaultMissing')) {
    try {
      await CoreApi.reloadFromDisk(text);
    } catch {
      // closing was asked for explicitly
    }
  }
  await host.destroy().catch(() => undefined);
}
