// Find inside one editor: the query and its matches live in the editor state, so
// that they follow every edit, and the matches are marked in the text.

import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

export interface FindMatch {
  from: number;
  to: number;
}

export interface FindState {
  query: string;
  matches: readonly FindMatch[];
  /** Index of the current match, -1 when there is none. */
  current: number;
}

export const emptyFindState: FindState = { query: '', matches: [], current: -1 };

/** Marks beyond this many are left out (the current match is always marked). */
export const MAX_MARKED_MATCHES = 2000;

export const setFindQueryEffect = StateEffect.define<string>();
export const setFindCurrentEffect = StateEffect.define<number>();

/**
 * Non-overlapping occurrences of the query, case-insensitive unless lower-casing
 * changes the text's length (positions would no longer be true): then as typed.
 */
export function findMatches(text: string, query: string): FindMatch[] {
  const typed = query.normalize('NFC');
  const lowerQuery = typed.toLocaleLowerCase();
  if (lowerQuery === '') return [];
  const lowerText = text.toLocaleLowerCase();
  const [haystack, needle] = lowerText.length === text.length ? [lowerText, lowerQuery] : [text, typed];
  const matches: FindMatch[] = [];
  if (needle === '') return matches;
  let at = haystack.indexOf(needle);
  while (at >= 0) {
    matches.push({ from: at, to: at + needle.length });
    at = haystack.indexOf(needle, at + needle.length);
  }
  return matches;
}

/** The first match starting at or after the position, wrapping to the first; -1 without matches. */
export function firstMatchFrom(matches: readonly FindMatch[], position: number): number {
  if (matches.length === 0) return -1;
  const at = matches.findIndex((match) => match.from >= position);
  return at >= 0 ? at : 0;
}

export const findField = StateField.define<FindState>({
  create: () => emptyFindState,
  update(value, tr) {
    let next = value;
    let touched = false;
    for (const effect of tr.effects) {
      if (effect.is(setFindQueryEffect)) {
        const query = effect.value;
        const matches = query === '' ? [] : findMatches(tr.state.doc.toString(), query);
        next = { query, matches, current: firstMatchFrom(matches, tr.state.selection.main.from) };
        touched = true;
      } else if (effect.is(setFindCurrentEffect)) {
        next = { ...next, current: effect.value };
        touched = true;
      }
    }
    if (!touched && tr.docChanged && value.query !== '') {
      const matches = findMatches(tr.state.doc.toString(), value.query);
      const was = value.matches[value.current];
      const from = was !== undefined ? tr.changes.mapPos(was.from) : tr.state.selection.main.from;
      next = { query: value.query, matches, current: firstMatchFrom(matches, from) };
    }
    return next;
  },
});

/** The editor's find state, or the empty one in an editor without find. */
export function findState(state: EditorState): FindState {
  return state.field(findField, false) ?? emptyFindState;
}

const matchMark = Decoration.mark({ class: 'mf-find-match' });
const currentMark = Decoration.mark({ class: 'mf-find-match mf-find-current' });

export function findDecorations(find: FindState): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const shown = Math.min(find.matches.length, MAX_MARKED_MATCHES);
  for (let i = 0; i < shown; i += 1) {
    const match = find.matches[i]!;
    if (match.to > match.from) builder.add(match.from, match.to, i === find.current ? currentMark : matchMark);
  }
  const current = find.matches[find.current];
  if (find.current >= shown && current !== undefined && current.to > current.from) {
    builder.add(current.from, current.to, currentMark);
  }
  return builder.finish();
}

const findHighlighter = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    // Marks only mapped during a composition are rebuilt once it is over.
    stale = false;

    constructor(view: EditorView) {
      this.decorations = findDecorations(findState(view.state));
    }

    update(update: ViewUpdate) {
      const changed = update.docChanged || findState(update.state) !== findState(update.startState);
      if (update.view.compositionStarted) {
        if (update.docChanged) this.decorations = this.decorations.map(update.changes);
        if (changed) this.stale = true;
      } else if (changed || this.stale) {
        this.decorations = findDecorations(findState(update.state));
        this.stale = false;
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

export function findExtension(): Extension {
  return [findField, findHighlighter];
}

function scrollToCenter(position: number) {
  return EditorView.scrollIntoView(position, { y: 'center' });
}

/** Sets the query (an empty one clears the matches) and brings the current match into view. */
export function setEditorFindQuery(view: EditorView, query: string): void {
  view.dispatch({ effects: setFindQueryEffect.of(query) });
  const find = findState(view.state);
  const current = find.matches[find.current];
  if (current !== undefined) view.dispatch({ effects: scrollToCenter(current.from) });
}

/** Moves to the next (+1) or previous (-1) match, wrapping around. */
export function stepFind(view: EditorView, step: 1 | -1): void {
  const find = findState(view.state);
  const count = find.matches.length;
  if (count === 0) return;
  const index = find.current < 0 ? 0 : (find.current + step + count) % count;
  view.dispatch({ effects: [setFindCurrentEffect.of(index), scrollToCenter(find.matches[index]!.from)] });
}

/** Clears the query; with `select`, the current match becomes the selection. */
export function endFind(view: EditorView, select: boolean): void {
  const find = findState(view.state);
  const current = find.matches[find.current];
  view.dispatch({
    effects: setFindQueryEffect.of(''),
    ...(select && current !== undefined ? { selection: { anchor: current.from, head: current.to } } : {}),
  });
}
