// The open note's editor: one view for as long as the host is mounted, a new state
// for every new document. The state is replaced inside the store change that brings
// the document, not at the next render, so that a queued task never finds the
// editor still holding the previous note's text.

import { Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap, type ViewUpdate } from '@codemirror/view';
import { focusAnnotation, refreshAnnotations } from '../app/annotations';
import { rewriteCopiedLink, storeAttachmentFor } from '../app/attachments';
import { autosaveDelayMs, saveNow } from '../app/documentQueue';
import { createNamedNote } from '../app/fileActions';
import { activeEditor, setActiveEditor } from '../app/editorBridge';
import {
  SCROLL_MARGIN_PX,
  followLink,
  resolveImageUrl,
  takePendingCursor,
  takePendingScroll,
  takePendingSelection,
} from '../app/navigation';
import { noteTitle } from '../app/paths';
import { appStore, sameNotePaths, type AppState } from '../app/store';
import type { FileEntry, OpenedDocument } from '../app/types';
import { annotationExtension } from './annotations';
import { editorExtensions, modeExtensions, type EditorOptions } from './assembly';
import { wikilinkCandidatesFacet } from './facets';
import { editorLockCompartment } from './editorLock';
import { findState, setFindQueryEffect } from './find';
import { HostedEditor } from './hostedEditor';
import { recordUpdateEnd } from './measure';
import {
  cancelOutline,
  cancelTextStats,
  scheduleOutline,
  scheduleTextStats,
  takeOutline,
  trackActiveHeading,
  trackHeadingOnScroll,
} from './noteInfo';
import { typewriterExtension } from './typewriter';

export const modeCompartment = new Compartment();
export const candidatesCompartment = new Compartment();
export const typewriterCompartment = new Compartment();

export const EMPTY_NOTE_HINT = '/ 로 제목·표·체크박스, [[ 로 다른 노트 잇기, 그림은 붙여 넣기';
export const LINK_HINT = 'Ctrl+클릭으로 열기';

// The titles of a listing, made once per listing rather than for every note opened.
const titlesOf = new WeakMap<readonly FileEntry[], string[]>();

/** The note titles the `[[` completion offers: none in a file window. */
export function noteTitles(state: AppState, fileWindow: boolean): string[] {
  if (fileWindow) return [];
  let titles = titlesOf.get(state.files);
  if (titles === undefined) {
    titles = state.files.map((file) => noteTitle(file.path));
    titlesOf.set(state.files, titles);
  }
  return titles;
}

/** A link target URI-decoded, or as it is when it does not decode. */
export function decodeTarget(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

const saveKey = Prec.highest(
  keymap.of([
    {
      key: 'Mod-s',
      preventDefault: true,
      run: () => {
        void saveNow(true);
        return true;
      },
    },
  ]),
);

function onUpdate(update: ViewUpdate): void {
  const state = appStore.getState();
  const find = findState(update.state);
  if (find !== findState(update.startState)) {
    state.setFindResult({ positions: find.matches.map((match) => match.from), current: find.current });
  }
  if (update.docChanged || update.selectionSet) scheduleTextStats(update.view);
  if (update.selectionSet && update.view.hasFocus) trackActiveHeading(update.state.selection.main.head);
  if (update.docChanged && state.saveState !== 'editing') state.setSaveState('editing');
  if (update.docChanged) scheduleOutline(update.view);
  recordUpdateEnd();
}

export function hostOptions(doc: OpenedDocument | null, fileWindow: boolean): EditorOptions {
  const options: EditorOptions = {
    autosave: { delayMs: autosaveDelayMs, onSave: () => void saveNow(false) },
    onOpenLink: (target) => void followLink(target),
    linkHint: LINK_HINT,
  };
  if (doc !== null && !fileWindow) {
    const note = doc.path;
    options.resolveImage = (target) => resolveImageUrl(note, decodeTarget(target));
    if (doc.readOnly === null) {
      options.emptyHint = EMPTY_NOTE_HINT;
      options.onAttachFile = storeAttachmentFor(note);
      options.onPasteText = rewriteCopiedLink(note);
      // The link is already in the note: creating saves it and opens the new, empty note.
      options.onCreateWikilink = (name) => void createNamedNote(name);
    }
  }
  return options;
}

/**
 * A click on a highlighted passage, in reading mode or with Ctrl or Meta held, shows
 * the annotation in the side panel; otherwise the click only moves the cursor.
 */
export function onAnnotationClick(id: string, event: MouseEvent): void {
  const state = appStore.getState();
  if (state.editorMode !== 'reading' && !event.ctrlKey && !event.metaKey) return;
  state.setSidePanelTab('annotations');
  state.setSidePanelOpen(true);
  void focusAnnotation(id);
}

export function buildEditorState(doc: OpenedDocument | null, fileWindow: boolean): EditorState {
  const state = appStore.getState();
  const writable = doc !== null && doc.readOnly === null;
  const extensions: Extension[] = [
    saveKey,
    editorExtensions(hostOptions(doc, fileWindow)),
    candidatesCompartment.of(wikilinkCandidatesFacet.of(noteTitles(state, fileWindow))),
    annotationExtension(fileWindow ? undefined : onAnnotationClick),
    EditorView.updateListener.of(onUpdate),
    writable ? [] : EditorState.readOnly.of(true),
    editorLockCompartment.of([]),
    modeCompartment.of(modeExtensions(state.editorMode)),
    typewriterCompartment.of(typewriterExtension(state.typewriter)),
  ];
  return EditorState.create({ doc: doc?.text ?? '', extensions });
}

function bounded(view: EditorView, position: number): number {
  return Math.max(0, Math.min(position, view.state.doc.length));
}

// Counts the documents each view was given, so that a late frame knows its own.
const loads = new WeakMap<EditorView, number>();

/** Shows a document (null: none) in the view, with a fresh undo history and selection. */
export function loadDocument(view: EditorView, doc: OpenedDocument | null, fileWindow: boolean): void {
  cancelOutline();
  view.setState(buildEditorState(doc, fileWindow));
  const load = (loads.get(view) ?? 0) + 1;
  loads.set(view, load);
  void refreshAnnotations();
  const state = appStore.getState();
  takeOutline(view);
  if (doc !== null) scheduleTextStats(view, 0);
  else {
    cancelTextStats();
    state.setTextStats(null);
  }
  if (state.findOpen && state.findQuery !== '') view.dispatch({ effects: setFindQueryEffect.of(state.findQuery) });
  else state.setFindResult({ positions: [], current: -1 });
  view.scrollDOM.scrollTop = 0;

  const scroll = takePendingScroll();
  if (scroll !== null) {
    view.dispatch({
      effects: EditorView.scrollIntoView(bounded(view, scroll), { y: 'start', yMargin: SCROLL_MARGIN_PX }),
    });
  }
  const cursor = takePendingCursor();
  if (cursor !== null) {
    view.dispatch({ selection: { anchor: bounded(view, cursor) }, scrollIntoView: true });
    view.focus();
  }
  const selection = takePendingSelection();
  if (selection !== null) {
    view.dispatch({ selection: { anchor: bounded(view, selection.anchor), head: bounded(view, selection.head) } });
    view.scrollDOM.scrollTop = selection.top;
    requestAnimationFrame(() => {
      if (loads.get(view) === load) view.scrollDOM.scrollTop = selection.top;
    });
    if (selection.focused) view.focus();
  }
}

/**
 * Registers the view as the active editor and keeps it showing the store's open
 * document; mode, typewriter mode and completion titles follow the store without a
 * new state.
 * Answers the function that detaches it.
 */
export function attachEditor(view: EditorView, fileWindow: boolean): () => void {
  const editor = new HostedEditor(view);
  setActiveEditor(editor);
  let shown = appStore.getState().doc;
  loadDocument(view, shown, fileWindow);
  const unsubscribe = appStore.subscribe((state, previous) => {
    if (state.doc !== shown) {
      shown = state.doc;
      loadDocument(view, shown, fileWindow);
      return;
    }
    const effects = [];
    if (state.editorMode !== previous.editorMode) effects.push(modeCompartment.reconfigure(modeExtensions(state.editorMode)));
    // A save changes a note's time only: the titles stay, and a reconfiguration of a
    // large note's editor is not free.
    if (!fileWindow && !sameNotePaths(state.files, previous.files)) {
      effects.push(candidatesCompartment.reconfigure(wikilinkCandidatesFacet.of(noteTitles(state, fileWindow))));
    }
    if (state.typewriter !== previous.typewriter) {
      effects.push(typewriterCompartment.reconfigure(typewriterExtension(state.typewriter)));
      // Switched on while writing: the cursor line goes to the middle at once.
      if (state.typewriter && view.hasFocus) effects.push(EditorView.scrollIntoView(view.state.selection.main.head, { y: 'center' }));
    }
    if (effects.length > 0) view.dispatch({ effects });
  });
  const stopScrollTracking = trackHeadingOnScroll(view);
  return () => {
    unsubscribe();
    stopScrollTracking();
    cancelOutline();
    if (activeEditor() === editor) setActiveEditor(null);
  };
}
