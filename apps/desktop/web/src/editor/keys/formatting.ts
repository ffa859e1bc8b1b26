// The formatting keys: Mod-b bold and Mod-i italic toggle their star markers around
// every selection range; Mod-k makes the selection a wikilink.

import { EditorSelection, Prec, type EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { keymap, type Command } from '@codemirror/view';
import { startWikilink } from '../completion/wikilinkCompletion';
import { readingModeFacet } from '../facets';

const STAR = 42;

function starsBefore(state: EditorState, pos: number): number {
  let n = 0;
  while (pos - n > 0 && state.doc.sliceString(pos - n - 1, pos - n).charCodeAt(0) === STAR) n += 1;
  return n;
}

function starsAfter(state: EditorState, pos: number): number {
  let n = 0;
  const end = state.doc.length;
  while (pos + n < end && state.doc.sliceString(pos + n, pos + n + 1).charCodeAt(0) === STAR) n += 1;
  return n;
}

const leadingStars = (text: string): number => /^\**/.exec(text)![0].length;
const trailingStars = (text: string): number => /\**$/.exec(text)![0].length;

// Italic never takes a pair of bold stars for its own; three stars are bold and italic.
function countsAs(marker: string, run: number): boolean {
  return marker.length === 2 ? run >= 2 : run === 1 || run >= 3;
}

/** The change that toggles the marker ("**" or "*") around every selection range. */
export function toggleInlineMarker(state: EditorState, marker: string): TransactionSpec {
  const n = marker.length;
  return state.changeByRange((range) => {
    const { from, to } = range;
    const keep = (start: number, end: number) =>
      range.anchor <= range.head ? EditorSelection.range(start, end) : EditorSelection.range(end, start);
    if (countsAs(marker, Math.min(starsBefore(state, from), starsAfter(state, to)))) {
      return {
        changes: [
          { from: from - n, to: from },
          { from: to, to: to + n },
        ],
        range: keep(from - n, to - n),
      };
    }
    const text = state.sliceDoc(from, to);
    if (text.length >= 2 * n && text.startsWith(marker) && text.endsWith(marker)) {
      const lead = leadingStars(text);
      const trail = trailingStars(text);
      if (countsAs(marker, Math.min(lead, trail)) && text.length > Math.max(lead, trail)) {
        return {
          changes: [
            { from, to: from + n },
            { from: to - n, to },
          ],
          range: keep(from, to - 2 * n),
        };
      }
    }
    if (range.empty) return { changes: { from, insert: marker + marker }, range: EditorSelection.cursor(from + n) };
    return {
      changes: [
        { from, insert: marker },
        { from: to, insert: marker },
      ],
      range: keep(from + n, to + n),
    };
  });
}

const writable = (state: EditorState): boolean => !state.readOnly && !state.facet(readingModeFacet);

const toggleCommand =
  (marker: string): Command =>
  (view) => {
    if (!writable(view.state)) return false;
    const spec = toggleInlineMarker(view.state, marker);
    view.dispatch(view.state.update(spec, { userEvent: 'input.format', scrollIntoView: true }));
    return true;
  };

export const toggleBold = toggleCommand('**');
export const toggleItalic = toggleCommand('*');

/** Mod-k: the selection in "[[" and "]]"; an empty one gets "[[]]" and the note names. */
export const wrapAsWikilink: Command = (view) => {
  const state = view.state;
  if (!writable(state) || state.selection.ranges.length > 1) return false;
  const { from, to } = state.selection.main;
  const text = state.sliceDoc(from, to);
  if (/[\r\n[\]]/.test(text)) return false;
  if (from === to) {
    startWikilink(view, from, to, 'input.format');
    return true;
  }
  const insert = `[[${text}]]`;
  view.dispatch({
    changes: { from, to, insert },
    selection: { anchor: from + insert.length },
    userEvent: 'input.format',
    scrollIntoView: true,
  });
  return true;
};

// The browser's own bold, italic and link actions never run, also when a command declines.
export const formattingKeymap: Extension = Prec.high(
  keymap.of([
    { key: 'Mod-b', run: toggleBold, preventDefault: true },
    { key: 'Mod-i', run: toggleItalic, preventDefault: true },
    { key: 'Mod-k', run: wrapAsWikilink, preventDefault: true },
  ]),
);
