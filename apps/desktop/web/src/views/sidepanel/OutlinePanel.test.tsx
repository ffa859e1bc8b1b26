import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as navigation from '../../app/navigation';
import { appStore, type OutlineHeading } from '../../app/store';
import { doc, freshPage, listing } from '../../app/testing/core';
import { outlineOf } from '../../editor/outline';
import { click, render, unmountAll } from '../testing';
import { OutlinePanel, headingKeys, outlineRows, visibleRows } from './OutlinePanel';

const s = () => appStore.getState();

// A (1) at 1, B (2) at 10, C (3) at 20, D (2) at 30: position 0 lies before the first heading.
const abcd: OutlineHeading[] = [
  { level: 1, title: 'A', position: 1 },
  { level: 2, title: 'B', position: 10 },
  { level: 3, title: 'C', position: 20 },
  { level: 2, title: 'D', position: 30 },
];

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md']));
  s().setDoc(doc('a.md'));
});

afterEach(() => unmountAll());

describe('the outline model', () => {
  it('keys namesakes apart', () => {
    expect(
      headingKeys([
        { level: 2, title: '요약', position: 0 },
        { level: 1, title: '요약', position: 5 },
        { level: 2, title: '요약', position: 9 },
      ]),
    ).toEqual(['2:요약:0', '1:요약:0', '2:요약:1']);
  });

  it.each<[string, string[], string[]]>([
    ['nothing folded', [], ['A', 'B', 'C', 'D']],
    ['A folded', ['1:A:0'], ['A']],
    ['B folded', ['2:B:0'], ['A', 'B', 'D']],
    ['C folded (no children)', ['3:C:0'], ['A', 'B', 'C', 'D']],
  ])('shows with %s: %j', (_name, folded, shown) => {
    expect(visibleRows(outlineRows(abcd, null), new Set(folded)).map((row) => row.heading.title)).toEqual(shown);
  });

  it('gives fold buttons to headings with deeper ones below', () => {
    expect(outlineRows(abcd, null).map((row) => row.hasChildren)).toEqual([true, true, false, false]);
  });

  it.each<[string, number[], [number, number][]]>([
    ['matches under C only', [22, 25], [[0, 2], [0, 2], [2, 2], [0, 0]]],
    ['a match before the first heading counts nowhere', [0, 5, 35], [[1, 2], [0, 0], [0, 0], [1, 1]]],
    ['a match on a heading line counts for it', [10, 30], [[0, 2], [1, 1], [0, 0], [1, 1]]],
  ])('counts %s', (_name, positions, expected) => {
    expect(outlineRows(abcd, positions).map((row) => [row.own, row.whole])).toEqual(expected);
  });

  it('lists a note with only a setext heading', () => {
    expect(outlineOf('제목\n===\n본문\n\n부제\n---\n')).toEqual([
      { level: 1, title: '제목', position: 0 },
      { level: 2, title: '부제', position: 11 },
    ]);
  });
});

describe('the outline panel', () => {
  const items = () => [...document.querySelectorAll<HTMLElement>('nav[aria-label="문서 목차"] li')];
  const titles = () => items().map((item) => item.querySelector<HTMLElement>(':scope > button')!.textContent);
  const fold = (title: string) =>
    document.querySelector<HTMLElement>(`button[aria-label="접기: ${title}"], button[aria-label="펼치기: ${title}"]`)!;

  it('says when the note has no heading', () => {
    render(<OutlinePanel />);
    expect(document.body.textContent).toBe('이 문서에 제목이 없습니다.');
  });

  it('folds by section, indents by level and unfolds everything for another note', () => {
    act(() => s().setTocHeadings(abcd));
    render(<OutlinePanel />);
    expect(items().map((item) => item.style.paddingLeft)).toEqual(['8px', '20px', '32px', '20px']);
    expect(fold('A').getAttribute('aria-expanded')).toBe('true');
    expect(fold('C')).toBeNull();
    click(fold('B'));
    expect(titles()).toEqual(['A', 'B', 'D']);
    expect(fold('B').getAttribute('aria-label')).toBe('펼치기: B');
    click(fold('A'));
    expect(titles()).toEqual(['A']);
    act(() => {
      s().setDoc(doc('b.md'));
      s().setTocHeadings(abcd);
    });
    expect(titles()).toEqual(['A', 'B', 'C', 'D']);
  });

  it('folds two namesakes on their own', () => {
    act(() =>
      s().setTocHeadings([
        { level: 1, title: '요약', position: 0 },
        { level: 2, title: '안', position: 5 },
        { level: 1, title: '요약', position: 10 },
        { level: 2, title: '안', position: 15 },
      ]),
    );
    render(<OutlinePanel />);
    click(document.querySelectorAll<HTMLElement>('button[aria-label="접기: 요약"]')[1]!);
    expect(titles()).toEqual(['요약', '안', '요약']);
  });

  it('counts the find matches of each shown section while the find bar is open', () => {
    act(() => {
      s().setTocHeadings(abcd);
      s().setFindOpen(true);
      s().setFindResult({ positions: [22, 25], current: 0 });
    });
    render(<OutlinePanel />);
    const counts = () => items().map((item) => item.querySelector('[aria-label$="개 찾음"]')?.textContent ?? null);
    expect(counts()).toEqual([null, null, '2', null]);
    const c = items()[2]!.querySelector<HTMLElement>(':scope > button')!;
    expect(c.title).toBe('C — 이 절에서 2개 찾음');
    expect(c.className).toContain('bg-mf-match');
    click(fold('B'));
    expect(counts()).toEqual([null, '2', null]);
    click(fold('A'));
    expect(counts()).toEqual(['2']);
    act(() => s().setFindOpen(false));
    expect(counts()).toEqual([null]);
    expect(document.querySelector('.bg-mf-match')).toBeNull();
  });

  it('marks the current heading and scrolls the editor to a clicked one', () => {
    const scroll = vi.spyOn(navigation, 'scrollEditorTo').mockImplementation(() => undefined);
    act(() => {
      s().setTocHeadings(abcd);
      s().setTocActivePosition(20);
    });
    render(<OutlinePanel />);
    const current = document.querySelectorAll('[aria-current="location"]');
    expect([...current].map((item) => item.textContent)).toEqual(['C']);
    click(items()[3]!.querySelector<HTMLElement>(':scope > button')!);
    expect(scroll).toHaveBeenCalledWith(30);
    act(() => s().setTocActivePosition(30));
    expect([...document.querySelectorAll('[aria-current="location"]')].map((item) => item.textContent)).toEqual(['D']);
  });
});
