import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../app/core';
import { appStore } from '../app/store';
import { annotation, doc, fakeEditor, freshPage, listing } from '../app/testing/core';
import type { Annotation } from '../app/types';
import { EditorToolbar } from './EditorToolbar';
import { render, unmountAll } from './testing';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'c.md']));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
  fakeEditor('');
});

afterEach(() => {
  unmountAll();
  delete window.__mirefolioWindow;
});

describe('back and forward', () => {
  const buttons = (view: ReturnType<typeof render>) =>
    ['뒤로 이동', '앞으로 이동'].map((label) => view.container.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!);

  it('are enabled only where the trail goes on, and step through it', async () => {
    const view = render(<EditorToolbar />);
    expect(buttons(view).map((b) => b.disabled)).toEqual([true, true]);
    for (const toggle of ['백링크 패널 토글', '문서 목차 열기', '첨부 파일 패널 토글']) {
      expect(view.container.querySelector(`[aria-label="${toggle}"]`)).not.toBeNull();
    }
    act(() => {
      for (const path of ['a.md', 'b.md', 'c.md']) s().recordNavigation(path);
    });
    expect(buttons(view).map((b) => b.disabled)).toEqual([false, true]);
    await act(async () => buttons(view)[0]!.click());
    await vi.waitFor(() => expect(s().doc?.path).toBe('b.md'));
    expect(buttons(view).map((b) => b.disabled)).toEqual([false, false]);
    await act(async () => buttons(view)[1]!.click());
    await vi.waitFor(() => expect(s().doc?.path).toBe('c.md'));
  });

  it('a file window has none, but has the note’s tools', () => {
    window.__mirefolioWindow = { label: 'file-1' };
    const view = render(<EditorToolbar />);
    expect(view.container.querySelector('[aria-label="뒤로 이동"]')).toBeNull();
    expect(view.container.querySelector('[aria-label="백링크 패널 토글"]')).toBeNull();
    expect(view.container.querySelector('[aria-label="문서 목차 열기"]')).toBeNull();
    const tools = [...view.container.querySelectorAll('[role="group"][aria-label="문서 보기 도구"] button')];
    expect(tools.map((tool) => [tool.getAttribute('aria-label'), tool.getAttribute('title')])).toEqual([
      ['이전 판', '이전 판 보기·되돌리기'],
      ['인쇄', '인쇄·PDF로 저장 (Ctrl+P)'],
    ]);
  });
});

describe('the annotation toggle and the star', () => {
  const toggle = () => document.querySelector<HTMLButtonElement>('[aria-label="첨삭 패널 토글"]');

  it.each<[string, Annotation['state'][], string | null, string]>([
    ['a note without annotations shows none', [], null, ''],
    ['two resolved ones: 0 in the muted colour', ['resolved', 'resolved'], '열린 첨삭 0개', 'text-mf-muted'],
    ['open ones are counted', ['open', 'applied', 'open'], '열린 첨삭 2개', 'text-mf-text'],
  ])('%s', (_name, states, title, colour) => {
    act(() => s().setDoc(doc('a.md')));
    act(() => s().setAnnotations(states.map((state, i) => annotation(`0${i}`, { state }))));
    render(<EditorToolbar />);
    expect(toggle()?.title ?? null).toBe(title);
    if (title !== null) {
      expect(toggle()!.textContent).toBe(title.replace(/\D/g, ''));
      expect(toggle()!.className).toContain(colour);
    }
  });

  it('opens the side panel on its tab; pressed, it closes the panel', () => {
    act(() => s().setDoc(doc('a.md')));
    act(() => s().setAnnotations([annotation('01')]));
    render(<EditorToolbar />);
    expect(toggle()!.getAttribute('aria-pressed')).toBe('false');
    act(() => toggle()!.click());
    expect([s().sidePanelOpen, s().sidePanelTab]).toEqual([true, 'annotations']);
    expect(toggle()!.getAttribute('aria-pressed')).toBe('true');
    act(() => toggle()!.click());
    expect(s().sidePanelOpen).toBe(false);
    act(() => s().setSidePanelTab('outline'));
    act(() => s().setSidePanelOpen(true));
    expect(toggle()!.getAttribute('aria-pressed')).toBe('false');
  });

  it('the star tells whether the open note is a favorite and toggles it', async () => {
    const add = vi.spyOn(CoreApi, 'addFavorite').mockResolvedValue(null);
    const remove = vi.spyOn(CoreApi, 'removeFavorite').mockResolvedValue(null);
    const favorites = vi.spyOn(CoreApi, 'favorites').mockResolvedValue([{ id: 'F', path: 'a.md', kind: 'note', exists: true }]);
    act(() => s().setDoc(doc('a.md')));
    render(<EditorToolbar />);
    const star = () => document.querySelector<HTMLButtonElement>('[role="group"] button[aria-pressed][title^="즐겨찾기"]')!;
    expect([star().title, star().getAttribute('aria-pressed')]).toEqual(['즐겨찾기에 넣기', 'false']);
    await act(async () => star().click());
    expect(add).toHaveBeenCalledWith('a.md', 'note');
    await vi.waitFor(() => expect(star().getAttribute('aria-pressed')).toBe('true'));
    expect(star().getAttribute('aria-label')).toBe('즐겨찾기에서 빼기');
    expect(star().querySelector('path')!.getAttribute('fill')).toBe('currentColor');
    favorites.mockResolvedValue([]);
    await act(async () => star().click());
    expect(remove).toHaveBeenCalledWith('F');
    await vi.waitFor(() => expect(star().title).toBe('즐겨찾기에 넣기'));
  });
});
