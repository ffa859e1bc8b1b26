// The slot every open note's editor state holds for a file operation's lock, kept
// apart from the editor's assembly so that page code can lock without loading it.

import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

/** Filled while a file operation holds the open note. */
export const editorLockCompartment = new Compartment();

/** What the slot holds while locked: no edits from commands or from the keyboard. */
export const editorLockExtensions: Extension = [EditorState.readOnly.of(true), EditorView.editable.of(false)];
