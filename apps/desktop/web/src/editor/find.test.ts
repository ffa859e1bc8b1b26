import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import {
  MAX_MARKED_MATCHES,
  emptyFindState,
  endFind,
  findDecorations,
  findExtension,
  findMatches,
  findState,
  firstMatchFrom,
  setEditorFindQuery,
  setFindQueryEffect,
  stepFind,
} from './find';
import { destroyViews, makeView } from './testing';

afterEach(destroyViews);

describe('findMatches', () => {
  it.each([
    ['case-insensitive search', 'Hello hello HELLO', 'hello', [[0, 5], [6, 11], [12, 17]]],
    ['matches never overlap', 'aaaa', 'aa', [[0, 2], [2, 4]]],
    ['an empty query finds nothing', 'abc', '', []],
    ['Korean text', '가나다 가나', '가나', [[0, 2], [4, 6]]],
    // İ lower-cases to two code units: searched as typed, so positions stay true.
    ['a text with İ is searched case-sensitively', 'İstanbul istanbul', 'stanbul', [[1, 8], [10, 17]]],
    ['… so a differently cased query misses there', 'İx ix IX', 'IX', [[6, 8]]],
    ['the query is normalised to NFC', '\u00e9t\u00e9', 'e\u0301', [[0, 1], [2, 3]]],
  ])('%s', (_name, text, query, expected) => {
    expect(findMatches(text, query).map((m) => [m.from, m.to])).toEqual(expected);
  });

  it('firstMatchFrom wraps to the first match and answers -1 without matches', () => {
    const matches = findMatches('ab ab ab', 'ab');
    expect(firstMatchFrom(matches, 3)).toBe(1);
    expect(firstMatchFrom(matches, 7)).toBe(0);
    expect(firstMatchFrom([], 0)).toBe(-1);
  });
});

describe('the find field', () => {
  it('is empty in an editor without find', () => {
    expect(findState(EditorState.create({ doc: 'x' }))).toBe(emptyFindState);
  });

  it('makes current the first match from the selection and keeps it near through edits', () => {
    let state = EditorState.create({ doc: 'cat dog cat dog cat', selection: { anchor: 5 }, extensions: findExtension() });
    state = state.update({ effects: setFindQueryEffect.of('cat') }).state;
    expect(findState(state)).toMatchObject({ query: 'cat', current: 1 });
    expect(findState(state).matches).toHaveLength(3);
    // Text inserted before the current match moves it; the same match stays current.
    state = state.update({ changes: { from: 0, insert: 'cat ' } }).state;
    expect(findState(state).matches).toHaveLength(4);
    expect(findState(state).current).toBe(2);
    expect(findState(state).matches[2]!.from).toBe(12);
    // An edit that removes the current match makes the next one current.
    state = state.update({ changes: { from: 12, to: 15 } }).state;
    expect(findState(state).matches).toHaveLength(3);
    expect(findState(state).matches[findState(state).current]!.from).toBe(state.doc.toString().indexOf('cat', 12));
  });

  it('marks at most 2000 matches, and a current one beyond them too', () => {
    const text = 'x '.repeat(2500);
    const matches = findMatches(text, 'x');
    const count = (current: number) => {
      let n = 0;
      let currentMarks = 0;
      findDecorations({ query: 'x', matches, current }).between(0, text.length, (_f, _t, deco) => {
        n += 1;
        if (String(deco.spec.class).includes('mf-find-current')) currentMarks += 1;
      });
      return [n, currentMarks];
    };
    expect(count(0)).toEqual([MAX_MARKED_MATCHES, 1]);
    expect(count(2499)).toEqual([MAX_MARKED_MATCHES + 1, 1]);
  });
});

describe('the find operations', () => {
  it('step forward and backward wrap around; stepping back from the first reaches the last', () => {
    const view = makeView('x '.repeat(25), findExtension());
    setEditorFindQuery(view, 'x');
    expect(findState(view.state).current).toBe(0);
    stepFind(view, -1);
    expect(findState(view.state).current).toBe(24);
    stepFind(view, 1);
    expect(findState(view.state).current).toBe(0);
  });

  it('does nothing to step without matches', () => {
    const view = makeView('abc', findExtension());
    setEditorFindQuery(view, 'zzz');
    stepFind(view, 1);
    expect(findState(view.state).current).toBe(-1);
  });

  it('ending the find clears the query and can select the current match', () => {
    const view = makeView('one two one', findExtension());
    setEditorFindQuery(view, 'one');
    stepFind(view, 1);
    endFind(view, true);
    expect(findState(view.state)).toMatchObject({ query: '', matches: [], current: -1 });
    expect(view.state.selection.main).toMatchObject({ anchor: 8, head: 11 });

    setEditorFindQuery(view, 'two');
    endFind(view, false);
    expect(view.state.selection.main).toMatchObject({ anchor: 8, head: 11 });
  });

  it('shows the marks in the editor', () => {
    const view = makeView('찾기 또 찾기', findExtension());
    setEditorFindQuery(view, '찾기');
    expect(view.contentDOM.querySelectorAll('.mf-find-match')).toHaveLength(2);
    expect(view.contentDOM.querySelectorAll('.mf-find-current')).toHaveLength(1);
  });
});
