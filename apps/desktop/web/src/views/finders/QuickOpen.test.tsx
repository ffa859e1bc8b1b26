import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import * as navigation from '../../app/navigation';
import { appStore } from '../../app/store';
import { doc, fakeEditor, freshPage, listing } from '../../app/testing/core';
import { mouseDown, render, settle, type, unmountAll } from '../testing';
import { QuickOpen } from './QuickOpen';

const s = () => appStore.getState();
const field = () => document.querySelector<HTMLInputElement>('input')!;
const rowTexts = () =>
  [...document.querySelectorAll<HTMLElement>('[data-mf-quick-open-list] button')].map(
    (row) => `${row.dataset.mfSelected !== undefined ? '>' : ' '}${row.textContent}`,
  );

function key(init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    field().dispatchEvent(event);
  });
  return event;
}

let opened: string[];
let referenced: string[];

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['회의.md', '일/회의록.md', '일/주간 회의.md', '일/깊이/메모.md', '다른.md']));
  s().setQuickOpen(true);
  opened = [];
  referenced = [];
  vi.spyOn(navigation, 'openNote').mockImplementation(async (path) => void opened.push(path));
  vi.spyOn(navigation, 'openInReference').mockImplementation((path) => void referenced.push(path));
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(unmountAll);

describe('quick open', () => {
  it('lists the recent notes under a caption, focused on its field', () => {
    s().setRecent(['다른.md', '일/회의록.md']);
    const view = render(<QuickOpen />);
    expect(document.activeElement).toBe(field());
    expect(field().getAttribute('aria-label')).toBe('노트 찾기');
    expect(field().placeholder).toBe('노트 이름으로 찾기');
    expect(view.container.textContent).toContain('최근 연 노트');
    expect(rowTexts()).toEqual(['>다른', ' 회의록일']);
  });

  it.each<[string, boolean, string, string]>([
    ['no recent notes', false, '', '최근 연 노트가 없습니다.'],
    ['no match', false, 'ㅋㅋㅋ/', '맞는 노트가 없습니다.'],
    ['an empty vault while browsing', true, '', '노트가 없습니다.'],
  ])('says so when the list is empty: %s', (_what, reference, query, text) => {
    if (reference) s().setListing(listing([]));
    s().setQuickOpen(true, reference);
    const view = render(<QuickOpen />);
    type(field(), query);
    expect(rowTexts()).toEqual([]);
    expect(view.container.textContent).toContain(text);
  });

  it('lists matches best first; the arrows move the selection within the list; Enter opens the selected note', () => {
    render(<QuickOpen />);
    type(field(), '회의');
    expect(rowTexts()).toEqual(['>회의', ' 회의록일', ' 주간 회의일']);
    key({ key: 'ArrowUp' });
    expect(rowTexts()[0]).toBe('>회의');
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    expect(rowTexts()[2]).toBe('>주간 회의일');
    // A new query selects the first row again.
    type(field(), '회의록');
    expect(rowTexts()).toEqual(['>회의록일']);
    const enter = key({ key: 'Enter' });
    expect(enter.defaultPrevented).toBe(true);
    expect(opened).toEqual(['일/회의록.md']);
    expect(s().quickOpen).toBe(false);
  });

  it('opens in the reference view with Ctrl (Enter or click) and always in reference mode', () => {
    render(<QuickOpen />);
    type(field(), '다른');
    key({ key: 'Enter', ctrlKey: true });
    expect(referenced).toEqual(['다른.md']);
    unmountAll();

    s().setQuickOpen(true, true);
    render(<QuickOpen />);
    expect(field().getAttribute('aria-label')).toBe('참조로 열 노트 찾기');
    type(field(), '메모');
    key({ key: 'Enter' });
    unmountAll();

    s().setQuickOpen(true);
    render(<QuickOpen />);
    type(field(), '회의록');
    act(() => {
      document.querySelector('[data-mf-quick-open-list] button')!.dispatchEvent(
        new MouseEvent('click', { bubbles: true, metaKey: true }),
      );
    });
    expect(referenced).toEqual(['다른.md', '일/깊이/메모.md', '일/회의록.md']);
    expect(opened).toEqual([]);
  });

  it('offers to create a note of the typed name, at once with Shift+Enter, and reports a failure', async () => {
    const create = vi.spyOn(CoreApi, 'createDocument').mockRejectedValue('이름에 쓸 수 없는 글자가 있습니다');
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
    s().setDoc(doc('일/회의록.md'));
    fakeEditor('');
    render(<QuickOpen />);
    type(field(), ' 새 생각 ');
    const rows = [...document.querySelectorAll<HTMLElement>('[data-mf-row="create"]')];
    expect(rows.map((row) => row.textContent)).toEqual(['＋ 새 노트 만들기: 새 생각일']);
    expect(rows[0]!.title).toBe('Shift+Enter로 바로 만들 수 있습니다');
    // A name a note already has offers nothing; neither does reference mode.
    type(field(), '회의록');
    expect(document.querySelector('[data-mf-row="create"]')).toBeNull();
    type(field(), '새 생각');
    key({ key: 'ArrowDown' });
    key({ key: 'Enter', shiftKey: true });
    expect(s().quickOpen).toBe(false);
    await settle();
    expect(create.mock.calls).toEqual([['일', '새 생각']]);
    expect(s().problem).toEqual({ kind: 'failed', message: '이름에 쓸 수 없는 글자가 있습니다' });
  });

  it('names the vault top as the place of a note made without an open note', () => {
    render(<QuickOpen />);
    type(field(), '새 생각');
    expect(document.querySelector('[data-mf-row="create"]')!.textContent).toBe('＋ 새 노트 만들기: 새 생각서재 맨 위');
  });

  it('in reference mode browses the folders, starting with the open note’s folders open', () => {
    s().setDoc(doc('일/깊이/메모.md'));
    s().setQuickOpen(true, true);
    render(<QuickOpen />);
    expect(rowTexts()).toEqual(['>›일', ' ›깊이', ' 메모', ' 주간 회의', ' 회의록', ' 다른', ' 회의']);
    expect(document.querySelector('[data-mf-row="folder"]')!.getAttribute('aria-expanded')).toBe('true');
    key({ key: 'ArrowLeft' });
    expect(rowTexts()).toEqual(['>›일', ' 다른', ' 회의']);
    key({ key: 'ArrowRight' });
    expect(rowTexts()).toHaveLength(7);
    // Typing searches; clearing the query shows the tree with the folders as they were.
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowLeft' });
    type(field(), '다른');
    expect(rowTexts()).toEqual(['>다른']);
    type(field(), '');
    expect(rowTexts()).toEqual(['>›일', ' ›깊이', ' 주간 회의', ' 회의록', ' 다른', ' 회의']);
    // A note row of the tree opens in the reference view.
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    key({ key: 'Enter' });
    expect(referenced).toEqual(['일/주간 회의.md']);
  });

  it('ignores keys of an input-method composition; Escape and a press on the backdrop close it', () => {
    const view = render(<QuickOpen />);
    type(field(), '회의');
    const composing = key({ key: 'Enter', isComposing: true });
    expect(composing.defaultPrevented).toBe(false);
    expect(opened).toEqual([]);
    key({ key: 'Escape' });
    expect(s().quickOpen).toBe(false);
    view.unmount();
    s().setQuickOpen(true);
    render(<QuickOpen />);
    mouseDown(document.querySelector('[role="dialog"]')!);
    expect(s().quickOpen).toBe(true);
    mouseDown(document.querySelector('[role="dialog"]')!.parentElement!);
    expect(s().quickOpen).toBe(false);
  });
});
