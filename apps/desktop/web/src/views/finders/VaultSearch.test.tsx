import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { CoreApi } from '../../app/core';
import * as navigation from '../../app/navigation';
import { PrefKeys } from '../../app/preferences';
import { appStore } from '../../app/store';
import { freshPage, listing } from '../../app/testing/core';
import type { SearchHit, SettingsView } from '../../app/types';
import { click, render, settle, type, unmountAll } from '../testing';
import { HighlightedSnippet, VaultSearch } from './VaultSearch';
import { firstMatch, scopeHits, searchTerms, snippetParts } from './vaultSearch';

const s = () => appStore.getState();
const field = () => document.querySelector<HTMLInputElement>('input')!;
const hits = () => [...document.querySelectorAll<HTMLElement>('[data-mf-hit]')];
const footer = () => document.querySelector('[role="dialog"] > p')!.textContent;

const hit = (path: string, snippet = '', highlights: [number, number][] = []): SearchHit => ({ path, snippet, highlights });
const spaces = { slipBoxFolder: '생각', inboxFolder: '', quickMemoFolder: '수첩' };

function withSpaces(): void {
  s().setVaultSettings({ spaces, settings: { attachmentFolder: './' } } as unknown as SettingsView);
}

describe('snippet highlights', () => {
  it.each<[string, string, [number, number][], string]>([
    ['marks each range', '주간 회의 안건', [[3, 5]], '주간 [회의] 안건'],
    ['keeps the text after the last mark', '회의 안건', [[0, 2]], '[회의] 안건'],
    ['overlapping ranges mark only the first', 'abcdef', [[1, 4], [2, 5], [4, 6]], 'a[bcd][ef]'],
    ['a range past the end is not marked', 'abc', [[1, 4]], 'abc'],
    ['a range given out of order is skipped', 'abcdef', [[3, 4], [0, 1]], 'abc[d]ef'],
    ['an inverted or negative range is skipped', 'abc', [[2, 1], [-1, 1]], 'abc'],
    ['offsets count UTF-16 code units', '😀회의', [[2, 4]], '😀[회의]'],
  ])('%s', (_what, snippet, highlights, shown) => {
    const text = snippetParts(snippet, highlights)
      .map((part) => (part.marked ? `[${part.text}]` : part.text))
      .join('');
    expect(text).toBe(shown);
  });

  it('builds text nodes and mark elements, never HTML', () => {
    const view = render(<HighlightedSnippet snippet={'<img src=x onerror=alert(1)> 회의'} highlights={[[0, 4], [29, 31]]} />);
    expect(view.container.querySelector('img')).toBeNull();
    expect([...view.container.querySelectorAll('mark')].map((mark) => mark.textContent)).toEqual(['<img', '회의']);
    expect(view.container.textContent).toBe('<img src=x onerror=alert(1)> 회의');
    unmountAll();
  });
});

describe('search terms and the first match in a note', () => {
  it.each<[string, string[]]>([
    ['주간  회의 ', ['주간', '회의']],
    ['"주간 회의" 안건', ['주간 회의', '안건']],
    ['안건 "주간 회의', ['안건', '주간 회의']],
    ['Note note NOTE', ['Note']],
    ['  ', []],
  ])('%j has the terms %j', (query, terms) => {
    expect(searchTerms(query)).toEqual(terms);
  });

  it.each<[string, string, string, [number, number] | null]>([
    ['the earliest of the terms', '안건\n주간 회의', '회의 주간', [3, 5]],
    ['letter case ignored', 'a Meeting', 'meeting', [2, 9]],
    ['a phrase as one term', '회의 없음, 주간 회의', '"주간 회의"', [7, 12]],
    ['a decomposed note found as written', `x ${'회의'.normalize('NFD')}`, '회의', [2, 2 + '회의'.normalize('NFD').length]],
    ['regular-expression characters literally', 'a.b a*b', 'a*b', [4, 7]],
    ['nothing found', '본문', '회의', null],
  ])('%s', (_what, text, query, range) => {
    const found = firstMatch(text, query);
    expect(found === null ? null : [found.from, found.to]).toEqual(range);
  });
});

describe('scopes', () => {
  it('keeps the hits of the chosen scope, at most 50; all keeps the answer as it came', () => {
    const answer = [
      ...Array.from({ length: 300 }, (_, i) => hit(`생각/m${i}.md`)),
      ...Array.from({ length: 200 }, (_, i) => hit(`자료/s${i}.md`)),
    ];
    expect(scopeHits(answer, 'all', spaces)).toHaveLength(500);
    const memo = scopeHits(answer, 'memo', spaces);
    expect([memo.length, memo[0]!.path, memo[49]!.path]).toEqual([50, '생각/m0.md', '생각/m49.md']);
    expect(scopeHits(answer, 'source', spaces).every((entry) => entry.path.startsWith('자료/'))).toBe(true);
    expect(scopeHits([hit('수첩/a.md'), hit('b.md')], 'memo', spaces).map((entry) => entry.path)).toEqual(['수첩/a.md']);
  });
});

describe('the vault search', () => {
  let search: MockInstance<typeof CoreApi.searchNotes>;

  beforeEach(() => {
    freshPage();
    vi.useFakeTimers();
    s().setVault('/v', listing(['a.md']));
    s().setSearchOpen(true);
    search = vi.spyOn(CoreApi, 'searchNotes').mockResolvedValue([]);
    Element.prototype.scrollIntoView = vi.fn();
  });

  afterEach(() => {
    unmountAll();
    vi.useRealTimers();
  });

  const wait = async (ms: number) => {
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
    await settle();
  };

  it('sends only the last query of a burst, 180 ms after it, and lists the hits with their snippets', async () => {
    search.mockResolvedValue([hit('일/주간 회의.md', '지난 주간 회의 안건', [[6, 8]]), hit('회의.md')]);
    render(<VaultSearch />);
    expect(document.activeElement).toBe(field());
    expect(footer()).toBe('검색어를 입력하세요.');
    type(field(), '회');
    await wait(100);
    type(field(), ' 회의 ');
    await wait(179);
    expect(search).not.toHaveBeenCalled();
    await wait(1);
    expect(search.mock.calls).toEqual([['회의', false]]);
    expect(hits().map((button) => button.textContent)).toEqual(['주간 회의일/주간 회의.md지난 주간 회의 안건', '회의회의.md']);
    expect(hits()[0]!.querySelector('mark')!.textContent).toBe('회의');
    expect(hits()[1]!.querySelector('[data-mf-snippet]')).toBeNull();
    expect(hits()[0]!.dataset.mfSelected).toBe('');
    expect(footer()).toBe('');
  });

  it('a blank query sends nothing; no hit says so; a failure is reported and the results stay', async () => {
    render(<VaultSearch />);
    type(field(), '   ');
    await wait(500);
    expect(search).not.toHaveBeenCalled();
    expect(footer()).toBe('검색어를 입력하세요.');
    type(field(), '없음');
    await wait(180);
    expect(footer()).toBe('검색 결과가 없습니다.');
    search.mockResolvedValue([hit('a.md')]);
    type(field(), 'a');
    await wait(180);
    search.mockRejectedValue('열린 서재가 없다');
    type(field(), 'ab');
    await wait(180);
    expect(s().problem).toEqual({ kind: 'failed', message: '검색하지 못했습니다: 열린 서재가 없다' });
    expect(hits()).toHaveLength(1);
  });

  it('drops an answer that arrives after the query changed or the search closed', async () => {
    let answer: (hits: SearchHit[]) => void = () => undefined;
    search.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const view = render(<VaultSearch />);
    type(field(), '첫');
    await wait(180);
    expect(footer()).toBe('검색 중…');
    type(field(), '');
    answer([hit('a.md')]);
    await settle();
    expect(hits()).toHaveLength(0);
    type(field(), '둘');
    await wait(180);
    view.unmount();
    answer([hit('a.md')]);
    await settle();
    expect(s().problem).toBeNull();
  });

  it('shows scope tabs only with note spaces; a choice is stored and searches again, scoped', async () => {
    search.mockResolvedValue([hit('생각/m.md'), hit('자료/s.md')]);
    const view = render(<VaultSearch />);
    expect(document.querySelector('[role="tablist"]')).toBeNull();
    view.unmount();

    localStorage.setItem(PrefKeys.searchScope, 'memo');
    withSpaces();
    render(<VaultSearch />);
    const tabs = () => [...document.querySelectorAll<HTMLElement>('[role="tab"]')];
    expect(document.querySelector('[role="tablist"]')!.getAttribute('aria-label')).toBe('검색 범위');
    expect(tabs().map((tab) => `${tab.textContent}:${tab.getAttribute('aria-selected')}`)).toEqual([
      '전체:false',
      '자료:false',
      '생각:true',
    ]);
    type(field(), '회의');
    await wait(180);
    expect(search.mock.calls.at(-1)).toEqual(['회의', true]);
    expect(hits().map((button) => button.dataset.mfHit)).toEqual(['생각/m.md']);
    click(tabs()[0]!);
    expect(localStorage.getItem(PrefKeys.searchScope)).toBe('all');
    expect(document.activeElement).toBe(field());
    await wait(180);
    expect(search.mock.calls.at(-1)).toEqual(['회의', false]);
    expect(hits()).toHaveLength(2);
  });

  it('opens the selected hit with Enter at its first match; the arrows stop at the ends', async () => {
    const open = vi.spyOn(navigation, 'openNote').mockResolvedValue();
    search.mockResolvedValue([hit('a.md'), hit('b.md')]);
    render(<VaultSearch />);
    type(field(), '회의');
    await wait(180);
    const keyDown = (key: string, init: KeyboardEventInit = {}) =>
      act(() => {
        field().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }));
      });
    keyDown('ArrowDown');
    keyDown('ArrowDown');
    expect(hits()[1]!.dataset.mfSelected).toBe('');
    keyDown('Enter', { isComposing: true });
    expect(open).not.toHaveBeenCalled();
    keyDown('Enter');
    expect(open).toHaveBeenCalledWith('b.md');
    expect(s().searchOpen).toBe(false);
  });

  it('starts with the query it was opened with', async () => {
    s().openSearchWith('#할일');
    render(<VaultSearch />);
    expect(field().value).toBe('#할일');
    await wait(180);
    expect(search.mock.calls).toEqual([['#할일', false]]);
  });
});
