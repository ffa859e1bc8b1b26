// Everything the page does to the open document on disk runs through one queue, so
// that a save never overlaps an open, a rename, a reload or another save.

import { textOf } from './bridge';
import { CoreApi } from './core';
import { editorComposing, editorDocument, editorStillShows, sameText, textArgument, type EditorDocument } from './editorBridge';
import { appStore, type SaveState } from './store';
import type { OpenedDocument, SaveOutcome } from './types';
import { watchMissingVault } from './vault';

/** The delay after the last change at which the editor host asks for an automatic save. */
export const autosaveDelayMs = 1000;
export const lockedRetryMs = 2000;
/** A failed save is tried again after 2 s, then twice as long each time, at most every 30 s. */
export const FAILED_SAVE_RETRY_FIRST_MS = 2000;
export const FAILED_SAVE_RETRY_MAX_MS = 30_000;

export const SAVE_FAILED_PREFIX = '저장하지 못했습니다: ';
export const READ_ONLY_NOTICE = '파일이 읽기 전용이 되어 저장하지 않았습니다.';

let tail: Promise<void> = Promise.resolve();

// The tasks queued and not started yet, in their order: the saves among them name the
// document they were asked for.
const waiting: { save: OpenedDocument | null }[] = [];

/**
 * Queues a task behind every task queued before it (whether they succeeded or
 * failed) and answers the task's own result. A task must never wait for another
 * queued task: it would wait for itself.
 */
export function runQueued<T>(task: () => Promise<T> | T): Promise<T> {
  return enqueue(task, null);
}

function enqueue<T>(task: () => Promise<T> | T, save: OpenedDocument | null): Promise<T> {
  waiting.push({ save });
  const run = tail.then(() => {
    waiting.shift();
    return task();
  });
  tail = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

// What the core holds as the open document's text: the editor's document that the last
// save of it carried, when that save wrote it or found it unchanged. Held weakly: a
// closed 100 MB note is not kept for it.
let coreText: { doc: WeakRef<OpenedDocument>; sent: WeakRef<EditorDocument> } | null = null;

/**
 * Whether a save queued next, right behind the running task, will carry `text` and
 * have the core compare the file on disk: the editor still shows `text`, and the core
 * holds another text for the document (a save of the text it holds would answer
 * unchanged without looking at the disk). The save then answers what a check of the
 * same text would find.
 */
export function saveNextWillCompare(doc: OpenedDocument, text: EditorDocument): boolean {
  const shown = editorDocument();
  const held = coreText?.sent.deref();
  return (
    waiting[0]?.save === doc &&
    doc.readOnly === null &&
    !savesHeld() &&
    shown !== null &&
    sameText(shown, text) &&
    held !== undefined &&
    coreText?.doc.deref() === doc &&
    !sameText(held, text)
  );
}

let lockedRetry: ReturnType<typeof setTimeout> | null = null;

// The open document whose file the core has already read afresh while the editor
// kept the user's typing on the version before it: a save now would write that
// typing over the other program's version without a conflict. Until the user
// chooses a version in the conflict banner (or another document is opened), no save
// is sent.
let divergedDoc: OpenedDocument | null = null;

/** The core took the disk version the editor does not show: the user must choose. */
export function holdSavesUntilChosen(): void {
  const { doc, problem, setProblem } = appStore.getState();
  divergedDoc = doc;
  if (problem?.kind !== 'conflict') setProblem({ kind: 'conflict', deleted: false });
}

export function savesHeld(): boolean {
  const { doc } = appStore.getState();
  return doc !== null && doc === divergedDoc;
}

export function cancelLockedRetry(): void {
  if (lockedRetry !== null) clearTimeout(lockedRetry);
  lockedRetry = null;
}

// A save that failed (a full disk, an I/O error) is tried again by itself, or the
// text would live only in the editor until the next keystroke. The retry belongs to
// the document it failed for and ends with the first outcome that is not a failure.
// A failed overwrite from the conflict banner is not retried: the user chose it.
let failedRetry: { doc: OpenedDocument; delayMs: number; timer: ReturnType<typeof setTimeout> | null } | null = null;

export function cancelFailedSaveRetry(): void {
  if (failedRetry?.timer != null) clearTimeout(failedRetry.timer);
  failedRetry = null;
}

/** A save of the open document failed: it is tried again later. */
export function retryFailedSaveLater(): void {
  const { doc } = appStore.getState();
  if (doc === null) return;
  const delayMs =
    failedRetry?.doc === doc ? Math.min(failedRetry.delayMs * 2, FAILED_SAVE_RETRY_MAX_MS) : FAILED_SAVE_RETRY_FIRST_MS;
  cancelFailedSaveRetry();
  failedRetry = { doc, delayMs, timer: setTimeout(retryFailedSave, delayMs) };
}

/** Tries a failed save again now (also when the window gains the focus); nothing when none failed. */
export function retryFailedSave(): void {
  const pending = failedRetry;
  if (pending === null) return;
  if (pending.timer !== null) clearTimeout(pending.timer);
  pending.timer = null;
  if (appStore.getState().doc !== pending.doc) {
    failedRetry = null;
    return;
  }
  // A syllable being composed is saved once it is finished (the autosave follows it).
  if (editorComposing()) {
    pending.timer = setTimeout(retryFailedSave, FAILED_SAVE_RETRY_FIRST_MS);
    return;
  }
  void saveNow(false);
}

interface SaveRun {
  outcome: SaveOutcome;
  /** The document whose text the save carried. */
  sent: EditorDocument;
}

/**
 * Queues one save of the active editor's text as it is when the task runs. Answers
 * the outcome, or null when nothing could be saved. The save is for the document
 * open when it was asked for: when another document replaced it meanwhile (the
 * editor's state is replaced in the same store change), nothing is sent, since the
 * editor's text would now belong to that other note.
 */
export function saveNow(explicit: boolean): Promise<SaveOutcome | null> {
  return queueSave(explicit).then((run) => run?.outcome ?? null);
}

function queueSave(explicit: boolean): Promise<SaveRun | null> {
  const queuedFor = appStore.getState().doc;
  return enqueue(async () => {
    const state = appStore.getState();
    const sent = editorDocument();
    if (state.doc === null || state.doc !== queuedFor || state.doc.readOnly !== null || sent === null) return null;
    if (savesHeld()) {
      if (state.problem?.kind !== 'conflict') state.setProblem({ kind: 'conflict', deleted: false });
      return null;
    }
    state.setSaveState('saving');
    let outcome: SaveOutcome;
    try {
      outcome = await CoreApi.save(textArgument(sent), explicit);
    } catch (error) {
      const now = appStore.getState();
      now.setProblem({ kind: 'failed', message: SAVE_FAILED_PREFIX + textOf(error) });
      now.setSaveState('idle');
      retryFailedSaveLater();
      return null;
    }
    applySaveOutcome(outcome, sent);
    if (outcome.kind === 'failed') retryFailedSaveLater();
    if (outcome.kind === 'saved' || outcome.kind === 'unchanged') {
      coreText = { doc: new WeakRef(state.doc), sent: new WeakRef(sent) };
    }
    return { outcome, sent };
  }, queuedFor);
}

/**
 * Applies the core's answer to a save. `sent` is the text (or the document) the save
 * carried: when the user typed on while it was in flight, the note is not "saved" but
 * still being edited (the autosave follows the new keystrokes).
 */
export function applySaveOutcome(outcome: SaveOutcome, sent?: string | EditorDocument): void {
  cancelLockedRetry();
  if (outcome.kind !== 'failed') cancelFailedSaveRetry();
  const state = appStore.getState();
  const written = (): SaveState => (sent === undefined || editorStillShows(sent) ? 'saved' : 'editing');
  switch (outcome.kind) {
    case 'unchanged':
      divergedDoc = null;
      state.setSaveState(written());
      state.setProblem(null);
      state.setCloseBlocked(false);
      break;
    case 'saved':
      divergedDoc = null;
      state.setSaveState(written());
      if (state.doc !== null) {
        state.touchFile(state.doc.path, Date.now());
        state.markDocSaved();
      }
      state.setProblem(null);
      state.setCloseBlocked(false);
      break;
    case 'conflict':
      state.setSaveState('idle');
      if (state.problem?.kind === 'vaultMissing') break;
      state.setProblem({ kind: 'conflict', deleted: outcome.deleted });
      if (outcome.deleted) void watchMissingVault();
      break;
    case 'locked':
      state.setSaveState('idle');
      state.setProblem({ kind: 'locked' });
      lockedRetry = setTimeout(() => {
        lockedRetry = null;
        void saveNow(false);
      }, lockedRetryMs);
      break;
    case 'readOnly':
      state.setSaveState('idle');
      if (state.doc?.readOnly == null) state.setProblem({ kind: 'notice', message: READ_ONLY_NOTICE });
      break;
    case 'replaceIncomplete':
      state.setSaveState('idle');
      state.setProblem({ kind: 'replaceIncomplete', temp: outcome.temp });
      break;
    case 'failed':
      state.setSaveState('idle');
      state.setProblem({ kind: 'failed', message: SAVE_FAILED_PREFIX + outcome.message });
      break;
    case 'noDocument':
      state.setSaveState('idle');
      break;
  }
}

/** After a settled outcome the open note may be left without losing text. */
export function isSettledOutcome(outcome: SaveOutcome | null | undefined): boolean {
  if (!outcome) return true;
  switch (outcome.kind) {
    case 'unchanged':
    case 'saved':
    case 'readOnly':
    case 'noDocument':
      return true;
    default:
      return false;
  }
}

/** How often leaving saves again what the user typed while the previous save ran. */
export const LEAVE_SAVE_ROUNDS = 3;

/**
 * Whether the page may leave the open note now; saves it first when it can. What
 * the user typed while that save was in flight is saved too before the answer.
 */
export async function saveBeforeLeaving(): Promise<boolean> {
  for (let round = 0; round < LEAVE_SAVE_ROUNDS; round += 1) {
    const { doc, problem } = appStore.getState();
    if (doc === null || doc.readOnly !== null) return true;
    if (problem?.kind === 'conflict') return false;
    const run = await queueSave(false);
    if (run === null || !isSettledOutcome(run.outcome)) return false;
    // A read-only file or a closed document takes no more text.
    if (run.outcome.kind !== 'saved' && run.outcome.kind !== 'unchanged') return true;
    if (editorStillShows(run.sent) || appStore.getState().doc !== doc) return true;
  }
  return false;
}

/** Makes a shown conflict insist that the user choose a version. */
export function blockOnConflict(): void {
  const { problem, setProblem } = appStore.getState();
  if (problem?.kind === 'conflict') setProblem({ ...problem, blocked: true });
}
