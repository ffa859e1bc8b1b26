import {
  CompletionContext,
  acceptCompletion,
  currentCompletions,
  pickedCompletion,
  startCompletion,
  type Completion,
} from '@codemirror/autocomplete';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createWikilinkFacet, plainModeFacet, wikilinkCandidatesFacet } from '../facets';
import { markdownSupport } from '../markdown/language';
import { destroyViews, makeView } from '../testing';
import { editorCompletion } from '.';
import { CREATE_NOTE_DETAIL, CREATE_NOTE_LABEL, wikilinkCompletionSource } from './wikilinkCompletion';

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

const NOTES = ['다른 노트', '회의록', 'Alpha', '폴더/깊은 노트', '회의록'];

function setup(doc: string, extensions: Extension = [], create: ((name: string) => void) | null = () => undefined) {
  const at = doc.indexOf('¦');
  const text = doc.replace('¦', '');
  return makeView(text, [
    markdownSupport(),
    wikilinkCandidatesFacet.of(NOTES),
    createWikilinkFacet.of(create),
    extensions,
  ]).state.update({ selection: { anchor: at < 0 ? text.length : at } }).state;
}

function ask(state: EditorState) {
  return wikilinkCompletionSource(new CompletionContext(state, state.selection.main.head, false));
}

const labels = (state: EditorState) => ask(state)?.options.map((o) => o.label) ?? null;

describe('what the "[[" completion offers', () => {
  it.each<[string, string, string[] | null]>([
    ['"[[" lists every note, without the create entry', '[[', NOTES],
    ['letters filter by containment, any letter case', '[[alp', ['Alpha', CREATE_NOTE_LABEL]],
    ['a name of no note adds the create entry', '[[새 글', [CREATE_NOTE_LABEL]],
    ['a name that differs only in letter case creates nothing', '[[ALPHA', ['Alpha']],
    ['a query with "/" lists matches and creates nothing', '[[폴더/', ['폴더/깊은 노트']],
    ['a backslash creates nothing', '[[a\\b', []],
    ['duplicate names are listed as often as they occur', '[[회의', ['회의록', '회의록', CREATE_NOTE_LABEL]],
    ['"|" closes the list', '[[다른 노트|', null],
    ['"#" closes the list', '[[다른 노트#', null],
    ['a second "[[" after a finished link starts its own', '[[a]] [[Al', ['Alpha', CREATE_NOTE_LABEL]],
    ['no "[[" before the cursor', '다른', null],
  ])('%s', (_name, doc, expected) => {
    expect(labels(setup(doc))).toEqual(expected);
  });

  it('the create entry carries its detail, and the range runs from after "[[" to the cursor', () => {
    const result = ask(setup('앞 [[새 글¦ 뒤'))!;
    expect([result.from, result.to, result.filter]).toEqual([4, 7, false]);
    expect(result.options.at(-1)).toMatchObject({ label: CREATE_NOTE_LABEL, detail: CREATE_NOTE_DETAIL });
  });

  it('answers nothing in plain mode', () => {
    expect(ask(setup('[[', plainModeFacet.of(true)))).toBeNull();
  });

  it('answers nothing without candidates and without a create function (a file window)', () => {
    const state = makeView('[[', [markdownSupport()]).state.update({ selection: { anchor: 2 } }).state;
    expect(ask(state)).toBeNull();
  });
});

type Apply = (view: EditorView, completion: Completion, from: number, to: number) => void;

/** The option of the answer at the view's cursor, with the range it was offered for. */
function offered(view: EditorView, label: string) {
  const result = ask(view.state)!;
  const option = result.options.find((o) => o.label === label)!;
  const to = result.to ?? result.from;
  return {
    from: result.from,
    to,
    apply: (f = result.from, t = to) => (option.apply as Apply)(view, option, f, t),
  };
}

function editor(doc: string, create: (name: string) => void = () => undefined, seen: string[] = []) {
  const at = doc.indexOf('¦');
  const text = doc.replace('¦', '');
  const v = makeView(text, [
    markdownSupport(),
    wikilinkCandidatesFacet.of(NOTES),
    createWikilinkFacet.of(create),
    EditorView.updateListener.of((update) => {
      for (const tr of update.transactions) {
        if (tr.docChanged) seen.push(`${tr.isUserEvent('input.complete')} ${tr.annotation(pickedCompletion) !== undefined}`);
      }
    }),
  ]);
  v.dispatch({ selection: { anchor: at < 0 ? text.length : at } });
  return v;
}

const cursorText = (v: EditorView) => {
  const doc = v.state.doc.toString();
  const at = v.state.selection.main.head;
  return `${doc.slice(0, at)}¦${doc.slice(at)}`;
};

describe('choosing', () => {
  it.each([
    ['a name inserts it with the closing brackets', '[[다른¦', '다른 노트', '[[다른 노트]]¦'],
    ['with "]]" already after the cursor no second pair is added', '[[다른¦]] 뒤', '다른 노트', '[[다른 노트¦]] 뒤'],
    ['the create entry inserts the name and closes it', '[[새 글¦', CREATE_NOTE_LABEL, '[[새 글]]¦'],
    ['the create entry leaves the cursor after existing brackets', '[[ 새 글 ¦]]', CREATE_NOTE_LABEL, '[[새 글]]¦'],
  ])('%s', (_name, doc, label, expected) => {
    const v = editor(doc);
    offered(v, label).apply();
    expect(cursorText(v)).toBe(expected);
  });

  it('both kinds of change are picked completions with the user event input.complete; creating follows', () => {
    const seen: string[] = [];
    const created: string[] = [];
    const named = editor('[[다른¦', undefined, seen);
    offered(named, '다른 노트').apply();
    const creating = editor('[[새 글¦', (name) => created.push(name), seen);
    offered(creating, CREATE_NOTE_LABEL).apply();
    expect(seen).toEqual(['true true', 'true true']);
    expect(created).toEqual(['새 글']);
  });

  it('a range mapped through typing elsewhere still replaces the whole query', () => {
    const v = editor('[[다¦');
    const chosen = offered(v, '다른 노트');
    const tr = v.state.update({ changes: { from: 0, insert: '앞 ' } });
    v.dispatch(tr);
    chosen.apply(tr.changes.mapPos(chosen.from), tr.changes.mapPos(chosen.to, 1));
    expect(cursorText(v)).toBe('앞 [[다른 노트]]¦');
  });

  it.each([
    ['the "[[" was deleted', { from: 0, to: 2 }],
    ['the link was finished meanwhile', { from: 3, insert: ']]' }],
    ['its text was deleted', { from: 0, to: 3 }],
  ])('nothing is inserted (or created) when %s', (_name, change) => {
    for (const label of ['다른 노트', CREATE_NOTE_LABEL]) {
      const created: string[] = [];
      const v = editor('[[다¦', (name) => created.push(name));
      const chosen = offered(v, label);
      const tr = v.state.update({ changes: change });
      v.dispatch(tr);
      const before = v.state.doc.toString();
      chosen.apply(tr.changes.mapPos(chosen.from), tr.changes.mapPos(chosen.to, 1));
      expect(v.state.doc.toString()).toBe(before);
      expect(created).toEqual([]);
    }
  });
});

describe('in the editor', () => {
  it('typing "[[" and letters opens the list; Enter inserts the first name', async () => {
    vi.useFakeTimers();
    const v = makeView('', [markdownSupport(), editorCompletion(), wikilinkCandidatesFacet.of(NOTES)]);
    v.dispatch({ changes: { from: 0, insert: '[[회의' }, selection: { anchor: 4 }, userEvent: 'input.type' });
    startCompletion(v);
    await vi.advanceTimersByTimeAsync(200);
    expect(currentCompletions(v.state).map((c) => c.label)).toEqual(['회의록', '회의록']);
    await vi.advanceTimersByTimeAsync(100);
    expect(acceptCompletion(v)).toBe(true);
    expect(cursorText(v)).toBe('[[회의록]]¦');
  });
});
