// The reference view's editor states: a note read-only in reading mode, its links
// followed from that note, its pictures resolved for it, Ctrl+Shift+E quoting.

import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { followLink, resolveImageUrl } from '../../app/navigation';
import { editorExtensions, modeExtensions } from '../../editor/assembly';
import { decodeTarget } from '../../editor/hosting';

/** Whether a key press is Ctrl+Shift+E (the command key counts as Ctrl; letter case ignored). */
export function isQuoteKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'e';
}

/** The state of a note shown in the reference view. */
export function referenceState(text: string, path: string, onQuote: () => void): EditorState {
  return EditorState.create({
    doc: text,
    extensions: [
      editorExtensions({
        resolveImage: (target) => resolveImageUrl(path, decodeTarget(target)),
        onOpenLink: (target) => void followLink(target, path),
      }),
      EditorState.readOnly.of(true),
      EditorView.editable.of(false),
      // Focusable, so that its keys (the quote key) reach it although it cannot be edited.
      EditorView.contentAttributes.of({ tabindex: '0' }),
      modeExtensions('reading'),
      EditorView.domEventHandlers({
        keydown: (event) => {
          if (!isQuoteKey(event)) return false;
          event.preventDefault();
          onQuote();
          return true;
        },
      }),
    ],
  });
}

/** What the view shows without a note, or after a failed read. */
export function emptyReferenceState(): EditorState {
  return EditorState.create({ doc: '', extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false)] });
}
