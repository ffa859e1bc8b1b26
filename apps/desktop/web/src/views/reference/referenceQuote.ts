// Quoting the reference view's selection into the edited note, with a link back to the
// note it came from and the heading it stands under.

import type { EditorView } from '@codemirror/view';
import { CoreApi } from '../../app/core';
import { insertQuote } from '../../app/navigation';
import type { QuoteSource } from '../../app/quoting';
import { appStore } from '../../app/store';
import { headingAt, outlineOf } from '../../editor/outline';

/** Where a quote from the shown note comes from; none when it is the open note itself. */
export async function referenceQuoteSource(view: EditorView, path: string): Promise<QuoteSource | null> {
  if (path === appStore.getState().doc?.path) return null;
  let target: string;
  try {
    target = await CoreApi.wikilinkTarget(path);
  } catch {
    target = path.replace(/\.md$/i, '');
  }
  const heading = headingAt(outlineOf(view.state.doc.toString()), view.state.selection.main.from)?.title ?? null;
  return { target, heading };
}

/** Quotes the view's main selection (of the note at `path`) into the open note. */
export async function quoteFromReference(view: EditorView, path: string): Promise<void> {
  const { from, to } = view.state.selection.main;
  const text = view.state.sliceDoc(from, to);
  insertQuote(text, await referenceQuoteSource(view, path));
}
