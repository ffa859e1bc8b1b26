// Quoting the reference view's selection into the edited note, with a link back to the
// note it came from and the heading it stands under.

import type { EditorView } from '@codemirror/view';
import { CoreApi } from '../../app/core';
import { activeView } from '../../app/navigation';
import { appStore } from '../../app/store';
import { headingAt, outlineOf } from '../../editor/outline';

export interface ReferenceQuoteSource {
  target: string;
  heading: string | null;
}

/** Where a quote from the shown note comes from; none when it is the open note itself. */
export async function referenceQuoteSource(view: EditorView, path: string): Promise<ReferenceQuoteSource | null> {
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

function linkHeadingText(heading: string): string {
  return heading.replace(/[#|[\]^]/g, ' ').replace(/\s+/g, ' ').trim();
}

/** The text as a Markdown quotation ending in a link to its source; null when the text is blank. */
export function quotation(text: string, source: ReferenceQuoteSource | null): string | null {
  const body = text.replace(/\r\n?/g, '\n').trim();
  if (body === '') return null;
  const lines = body.split('\n').map((line) => (line === '' ? '>' : `> ${line}`));
  if (source !== null && source.target !== '') {
    const heading = source.heading === null ? '' : linkHeadingText(source.heading);
    lines.push(`> — [[${source.target}${heading === '' ? '' : `#${heading}`}]]`);
  }
  return lines.join('\n');
}

/** Puts the quotation in place of the open note's selection, a blank line after it. */
function insertIntoOpenNote(text: string, source: ReferenceQuoteSource | null): void {
  const target = activeView();
  const quote = quotation(text, source);
  if (target === null || quote === null || (appStore.getState().doc?.readOnly ?? null) !== null) return;
  const insert = `${quote}\n\n`;
  const { from, to } = target.state.selection.main;
  target.dispatch({
    changes: { from, to, insert },
    selection: { anchor: from + insert.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
  });
  target.focus();
  appStore.getState().setSaveState('editing');
}

/** Quotes the view's main selection (of the note at `path`) into the open note. */
export async function quoteFromReference(view: EditorView, path: string): Promise<void> {
  const { from, to } = view.state.selection.main;
  const text = view.state.sliceDoc(from, to);
  const source = await referenceQuoteSource(view, path);
  insertIntoOpenNote(text, source);
}
