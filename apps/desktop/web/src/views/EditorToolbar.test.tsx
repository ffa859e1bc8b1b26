import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../app/core';
import { appStore } from '../app/store';
import { doc, fakeEditor, freshPage, listing } from '../app/testing/core';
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
