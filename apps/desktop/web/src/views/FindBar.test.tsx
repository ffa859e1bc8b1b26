import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setActiveEditor } from '../app/editorBridge';
import { openFindBar } from '../app/navigation';
import { appStore } from '../app/store';
import { doc, freshPage, listing } from '../app/testing/core';
import { findExtension, findState } from '../editor/find';
import { HostedEditor } from '../editor/hostedEditor';
import { destroyViews, makeView } from '../editor/testing';
import { FindBar, findCountText } from './FindBar';
import { render, type as typeInto, unmountAll } from './testing';

const s = () => appStore.getState();

let view: EditorView;

function editor(text: string, readOnly = false): void {
  view = makeView(text, [findExtension(), readOnly ? EditorState.readOnly.of(true) : []]);
  setActiveEditor(new HostedEditor(view));
}

/** What the editor host does after every transaction: the find state copied into the store. */
function syncResult(): void {
  const find = findState(view.state);
  s().setFindResult({ positions: find.matches.map((match) => match.from), current: find.current });
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
  s().setDoc(doc('a.md'));
});

afterEach(() => {
  unmountAll();
  destroyViews();
});

const input = () => document.querySelector<HTMLInputElement>('input[aria-label="문서 안 찾기"]')!;
const count = () => document.querySelector<HTMLElement>('[role="search"] [aria-live="polite"]')!;
const step = (label: string) => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;

function key(init: KeyboardEventInit & { keyCode?: number }): void {
  act(() => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    if (init.keyCode !== undefined) Object.defineProperty(event, 'keyCode', { value: init.keyCode });
    input().dispatchEvent(event);
    syncResult();
  });
}

function showBar(): void {
  act(() => openFindBar());
  render(<FindBar />);
  act(() => syncResult());
}

describe('the count', () => {
  it.each<[string, number[], number, string]>([
    ['', [], -1, ''],
    ['없는 말', [], -1, '없음'],
    ['말', [1, 5, 9], 2, '3/3'],
    ['말', [1], 0, '1/1'],
  ])('of %j with %j (current %d) reads %j', (query, positions, current, text) => {
    expect(findCountText(query, { positions, current })).toBe(text);
  });
});

describe('the find bar', () => {
  it('opens seeded with a short selection, finds Korean text, and steps around with Enter and Shift+Enter', () => {
    editor('한글 문서의 한글, 또 한글');
    act(() => view.dispatch({ selection: { anchor: 0, head: 2 } }));
    showBar();
    expect(input().value).toBe('한글');
    expect(document.activeElement).toBe(input());
    expect([input().selectionStart, input().selectionEnd]).toEqual([0, 2]);
    expect(count().textContent).toBe('1/3');
    key({ key: 'Enter' });
    key({ key: 'Enter' });
    expect(count().textContent).toBe('3/3');
    key({ key: 'Enter' });
    expect(count().textContent).toBe('1/3');
    key({ key: 'Enter', shiftKey: true });
    expect(count().textContent).toBe('3/3');
    // Enter committing a syllable belongs to the input method.
    key({ key: 'Enter', isComposing: true });
    key({ key: 'Enter', keyCode: 229 });
    expect(count().textContent).toBe('3/3');
  });

  it('keeps the previous query for a selection over two lines or too long, and tells when nothing matches', () => {
    editor('첫 줄\n둘째 줄 ' + 'ㄱ'.repeat(201));
    s().setFindQuery('없는 말');
    act(() => view.dispatch({ selection: { anchor: 0, head: 6 } }));
    showBar();
    expect(input().value).toBe('없는 말');
    expect(count().textContent).toBe('없음');
    expect(count().className).toContain('text-mf-muted');
    expect([step('이전 찾기').disabled, step('다음 찾기').disabled]).toEqual([true, true]);
    act(() => view.dispatch({ selection: { anchor: 9, head: 210 } }));
    act(() => openFindBar());
    expect(input().value).toBe('없는 말');
    typeInto(input(), '');
    act(() => syncResult());
    expect(count().textContent).toBe('');
    expect(step('다음 찾기').disabled).toBe(true);
    typeInto(input(), '줄');
    act(() => syncResult());
    expect(count().textContent).toBe('1/2');
    expect(step('다음 찾기').disabled).toBe(false);
  });

  it('takes the focus again on a second Ctrl+F', () => {
    editor('글');
    showBar();
    act(() => view.focus());
    act(() => openFindBar());
    expect(document.activeElement).toBe(input());
  });

  it.each<[string, boolean, { anchor: number; head: number }]>([
    ['an editable note selects the current match', false, { anchor: 4, head: 5 }],
    ['a read-only note keeps its selection', true, { anchor: 0, head: 0 }],
  ])('closing with Escape: %s', (_name, readOnly, selection) => {
    editor('가나 가나', readOnly);
    s().setFindQuery('나');
    showBar();
    key({ key: 'Enter' });
    key({ key: 'Escape' });
    expect(s().findOpen).toBe(false);
    expect(s().findResult).toEqual({ positions: [], current: -1 });
    expect({ anchor: view.state.selection.main.anchor, head: view.state.selection.main.head }).toEqual(selection);
    expect(findState(view.state).query).toBe('');
  });
});
