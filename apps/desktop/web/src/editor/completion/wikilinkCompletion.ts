// The "[[" completion: the vault's note names while a wikilink is typed, and an entry
// that creates the typed note when no note has that name.

import {
  insertCompletionText,
  pickedCompletion,
  startCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from '@codemirror/autocomplete';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { createWikilinkFacet, plainModeFacet, wikilinkCandidatesFacet } from '../facets';
import { wikilinkQueryAt } from '../markdown/scanners';

export const CREATE_NOTE_LABEL = '새 노트 만들기';
export const CREATE_NOTE_DETAIL = '현재 노트 폴더에 생성';

const PATH_SEPARATOR = /[/\\]/;
const sameName = new Intl.Collator(undefined, { sensitivity: 'accent' });

/**
 * Whether [from, to] is still the query of an open "[[" in this state. The range the
 * list was made for has been mapped through every change since; when the user deleted
 * or finished the link meanwhile, nothing may be inserted there.
 */
export function stillQuery(state: EditorState, from: number, to: number): boolean {
  if (from > to || to > state.doc.length) return false;
  const line = state.doc.lineAt(to);
  if (from < line.from + 2) return false;
  return wikilinkQueryAt(state.sliceDoc(line.from, to))?.queryFrom === from - line.from;
}

const closingFollows = (state: EditorState, pos: number): boolean =>
  pos + 2 <= state.doc.lineAt(pos).to && state.sliceDoc(pos, pos + 2) === ']]';

function insertName(view: EditorView, completion: Completion, from: number, to: number, name: string): void {
  if (!stillQuery(view.state, from, to)) return;
  const text = closingFollows(view.state, to) ? name : `${name}]]`;
  view.dispatch({
    ...insertCompletionText(view.state, text, from, to),
    annotations: pickedCompletion.of(completion),
    userEvent: 'input.complete',
  });
}

function createNote(view: EditorView, completion: Completion, from: number, to: number): void {
  const create = view.state.facet(createWikilinkFacet);
  const name = view.state.sliceDoc(from, to).trim();
  if (create === null || name === '' || PATH_SEPARATOR.test(name) || !stillQuery(view.state, from, to)) return;
  const closed = closingFollows(view.state, to);
  const end = from + name.length + 2;
  view.dispatch({
    changes: { from, to, insert: closed ? name : `${name}]]` },
    selection: { anchor: end },
    annotations: pickedCompletion.of(completion),
    userEvent: 'input.complete',
    scrollIntoView: true,
  });
  create(name);
}

export function wikilinkCompletionSource(context: CompletionContext): CompletionResult | null {
  const { state, pos } = context;
  if (state.facet(plainModeFacet)) return null;
  const line = state.doc.lineAt(pos);
  const query = wikilinkQueryAt(state.sliceDoc(line.from, pos));
  if (query === null) return null;
  const candidates = state.facet(wikilinkCandidatesFacet);
  const create = state.facet(createWikilinkFacet);
  if (candidates.length === 0 && create === null) return null;
  const wanted = query.query.trim();
  const lower = wanted.toLocaleLowerCase();
  const exact = candidates.some((name) => sameName.compare(name, wanted) === 0);
  const matching = wanted === '' ? candidates : candidates.filter((name) => name.toLocaleLowerCase().includes(lower));
  // Each option applies through a function of its own, so that duplicate names are all listed.
  const options: Completion[] = matching.map((name) => ({
    label: name,
    apply: (view, completion, from, to) => insertName(view, completion, from, to, name),
  }));
  if (create !== null && wanted !== '' && !PATH_SEPARATOR.test(wanted) && !exact) {
    options.push({ label: CREATE_NOTE_LABEL, detail: CREATE_NOTE_DETAIL, apply: createNote });
  }
  return { from: line.from + query.queryFrom, to: pos, options, filter: false };
}

/**
 * Puts "[[]]" over [from, to] with the cursor between the brackets and opens the note
 * names as if asked for: at once, or on the next animation frame.
 */
export function startWikilink(view: EditorView, from: number, to: number, userEvent: string, onNextFrame = false): void {
  view.dispatch({
    changes: { from, to, insert: '[[]]' },
    selection: { anchor: from + 2 },
    userEvent,
    scrollIntoView: true,
  });
  if (onNextFrame) requestAnimationFrame(() => startCompletion(view));
  else startCompletion(view);
}
