// The open note's annotations: reading them for the editor's text, marking them in
// the editor, jumping to one, and resolving or reopening one.

import { EditorView } from '@codemirror/view';
import { annotationEffect, type AnnotationMark } from '../editor/annotations';
import { CoreApi } from './core';
import { activeEditor, sameText, textArgument } from './editorBridge';
import { isFileWindow } from './host';
import { activeView } from './navigation';
import { appStore } from './store';
import type { Annotation } from './types';

const state = () => appStore.getState();

/** How often a read is asked again when the text changed while it was on its way. */
export const TEXT_CHANGED_RETRIES = 3;

/** The highlights of a list: the open annotations with a place in the text. */
export function annotationMarks(list: readonly Annotation[], active: string | null): AnnotationMark[] {
  return list
    .filter((a) => a.state === 'open' && a.from !== null && a.to !== null)
    .map((a) => ({ id: a.id, from: a.from!, to: a.to!, active: a.id === active }));
}

// Every read counts; an answer to an older one is dropped.
let reads = 0;

/**
 * Reads the open note's annotations for the editor's current text and marks them.
 * A failed read counts as none. An answer is dropped when another note, another
 * editor or a later read came meanwhile; when only the text changed, the read is
 * asked again, as its places belong to the older text.
 */
export async function refreshAnnotations(): Promise<void> {
  if (isFileWindow() || state().root === null) return;
  for (let attempt = 0; attempt <= TEXT_CHANGED_RETRIES; attempt += 1) {
    const editor = activeEditor();
    const doc = state().doc;
    if (editor === null || doc === null) return;
    const read = ++reads;
    const textDoc = editor.state.doc;
    let list: Annotation[];
    try {
      // A long note travels in pieces, without stopping the page (see TextPieces).
      const answer: unknown = await CoreApi.annotations(doc.path, textArgument(textDoc));
      list = Array.isArray(answer) ? (answer as Annotation[]) : [];
    } catch {
      list = [];
    }
    if (read !== reads || activeEditor() !== editor || state().doc !== doc) return;
    const nowDoc = editor.state.doc;
    if (!sameText(nowDoc, textDoc)) continue;
    state().setAnnotations(list);
    activeView()?.dispatch({ effects: annotationEffect.of(annotationMarks(list, state().activeAnnotation)) });
    return;
  }
}

/** Marks the annotation as the one looked at and scrolls its passage to the middle of the editor. */
export async function focusAnnotation(id: string): Promise<void> {
  state().setActiveAnnotation(id);
  await refreshAnnotations();
  const found = state().annotations.find((a) => a.id === id);
  const view = activeView();
  if (found?.from == null || view === null) return;
  const at = Math.max(0, Math.min(found.from, view.state.doc.length));
  view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'center' }) });
}

/** Resolves or reopens an annotation; a failure of the change reaches the caller. */
export async function setAnnotationResolved(id: string, heads: string[], resolve: boolean): Promise<void> {
  await CoreApi.changeAnnotation(id, heads, resolve ? 'resolve' : 'reopen');
  await refreshAnnotations();
}
