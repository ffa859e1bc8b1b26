// The side panel's link lists: whose links it shows, the backlinks and outgoing links
// of that note kept in the store, and opening a note from one of their rows.

import { CoreApi } from './core';
import { editorDocument, textArgument } from './editorBridge';
import { isFileWindow } from './host';
import { openInReference, openNote } from './navigation';
import { appStore, type AppState, type Store } from './store';
import type { FileEntry } from './types';

export const BACKLINKS_DELAY_MS = 300;
export const OUTGOING_DELAY_MS = 400;

const state = () => appStore.getState();

type SubjectFields = Pick<
  AppState,
  'doc' | 'referencePath' | 'splitViewOpen' | 'focusMode' | 'linksSplit' | 'backlinkSource'
>;

/** The note whose links the panel shows: the reference note when chosen beside the editor, else the open note. */
export function backlinkSubject(s: SubjectFields = state()): string | null {
  const referenceShown = s.splitViewOpen && !s.focusMode && s.referencePath !== null;
  if (referenceShown && !s.linksSplit && s.backlinkSource === 'reference') return s.referencePath;
  return s.doc?.path ?? null;
}

let backlinksRequest = 0;
let outgoingRequest = 0;

export async function refreshBacklinks(): Promise<void> {
  const subject = backlinkSubject();
  const request = ++backlinksRequest;
  if (isFileWindow() || subject === null) {
    state().setBacklinks(null);
    return;
  }
  if (state().backlinks !== null && state().backlinks?.path !== subject) state().setBacklinks(null);
  try {
    const items = await CoreApi.backlinks(subject);
    if (request === backlinksRequest && backlinkSubject() === subject) state().setBacklinks({ path: subject, items });
  } catch (error) {
    console.error('백링크를 세지 못했다', error);
  }
}

export async function refreshOutgoing(): Promise<void> {
  const subject = backlinkSubject();
  const s = state();
  if (isFileWindow() || subject === null || !s.sidePanelOpen || s.sidePanelTab !== 'backlinks') return;
  const request = ++outgoingRequest;
  if (s.outgoing !== null && s.outgoing.path !== subject) s.setOutgoing(null);
  try {
    const open = editorDocument();
    // A long open note travels in pieces, without stopping the page (see TextPieces).
    const text =
      subject !== s.doc?.path
        ? (await CoreApi.readDocumentSnapshot(subject)).text
        : open === null
          ? ''
          : textArgument(open);
    const items = await CoreApi.outgoingLinks(text, subject);
    if (request === outgoingRequest && backlinkSubject() === subject) state().setOutgoing({ path: subject, items });
  } catch (error) {
    console.error('보내는 링크를 세지 못했다', error);
  }
}

/** Opens a linked note in the editor, or for reference (scrolled to a heading when given). */
export async function openLinkedNote(path: string, target: 'doc' | 'reference', heading?: string): Promise<void> {
  if (target === 'doc') {
    state().setBacklinkSource('doc');
    await openNote(path);
    return;
  }
  openInReference(path);
  state().setReferenceHeading(heading !== undefined ? { path, heading } : null);
  state().setBacklinkSource('reference');
}

/** Whether a note of the listing other than `except` came, went or got a new modification time. */
export function otherNotesChanged(before: readonly FileEntry[], after: readonly FileEntry[], except: string | null): boolean {
  if (before === after) return false;
  let i = 0;
  let j = 0;
  for (;;) {
    while (i < before.length && before[i]!.path === except) i += 1;
    while (j < after.length && after[j]!.path === except) j += 1;
    if (i === before.length || j === after.length) return i !== before.length || j !== after.length;
    const a = before[i]!;
    const b = after[j]!;
    if (a.path !== b.path || a.modifiedMs !== b.modifiedMs) return true;
    i += 1;
    j += 1;
  }
}

function modifiedOf(files: readonly FileEntry[], path: string | null): number | null {
  if (path === null) return null;
  return files.find((file) => file.path === path)?.modifiedMs ?? null;
}

/**
 * Keeps the lists following the subject: the backlinks 300 ms after it or another
 * note changes; the outgoing links 400 ms after that, the subject's own changes, the
 * open note's text (its statistics follow every edit), or the panel's state changes.
 * Answers the function that stops it.
 */
export function watchLinkLists(store: Store<AppState> = appStore): () => void {
  let backlinksTimer: ReturnType<typeof setTimeout> | null = null;
  let outgoingTimer: ReturnType<typeof setTimeout> | null = null;
  const later = (timer: ReturnType<typeof setTimeout> | null, delay: number, run: () => Promise<void>) => {
    if (timer !== null) clearTimeout(timer);
    return setTimeout(() => void run(), delay);
  };
  const scheduleBacklinks = (): void => {
    backlinksTimer = later(backlinksTimer, BACKLINKS_DELAY_MS, refreshBacklinks);
  };
  const scheduleOutgoing = (): void => {
    outgoingTimer = later(outgoingTimer, OUTGOING_DELAY_MS, refreshOutgoing);
  };
  const unsubscribe = store.subscribe((next, previous) => {
    const subject = backlinkSubject(next);
    const subjectChanged = subject !== backlinkSubject(previous);
    const others = next.files !== previous.files && otherNotesChanged(previous.files, next.files, subject);
    if (subjectChanged || others) scheduleBacklinks();
    if (
      subjectChanged ||
      others ||
      (next.files !== previous.files && modifiedOf(next.files, subject) !== modifiedOf(previous.files, subject)) ||
      next.textStats !== previous.textStats ||
      next.sidePanelOpen !== previous.sidePanelOpen ||
      next.sidePanelTab !== previous.sidePanelTab
    ) {
      scheduleOutgoing();
    }
  });
  if (backlinkSubject(store.getState()) !== null) {
    scheduleBacklinks();
    scheduleOutgoing();
  }
  return () => {
    unsubscribe();
    if (backlinksTimer !== null) clearTimeout(backlinksTimer);
    if (outgoingTimer !== null) clearTimeout(outgoingTimer);
  };
}
