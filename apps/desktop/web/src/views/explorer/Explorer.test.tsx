import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { appStore } from '../../app/store';
import { doc, freshPage, listing } from '../../app/testing/core';
import { Explorer } from './Explorer';
import { click, mouseDown, render, settle, unmountAll } from '../testing';

const s = () => appStore.getState();
const row = (path: string) => document.querySelector<HTMLElement>(`[data-tree-path="${path}"]`);

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'd/b.md'], { folders: ['d'], attachments: ['d/pic.png'] }));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path, path));
});

afterEach(unmountAll);

describe('the explorer', () => {
  it('opens folders and notes; the open note is marked as the current page', async () => {
    render(<Explorer />);
    expect(row('d/b.md')).toBeNull();
    click(row('d')!);
    expect(row('d/b.md')).not.toBeNull();
    expect(row('d/pic.png')).not.toBeNull();
    click(row('d/b.md')!);
    await settle();
    expect(s().doc?.path).toBe('d/b.md');
    expect(row('d/b.md')!.getAttribute('aria-current')).toBe('page');
    click(row('d')!);
    expect(row('d/b.md')).toBeNull();
  });

  it('finds the open note: its folders open, the row selected and scrolled to the middle', () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    render(<Explorer />);
    act(() => s().setDoc(doc('d/b.md')));
    expect(row('d/b.md')).toBeNull();
    click(document.querySelector('[aria-label="지금 문서 찾기"]')!);
    expect(row('d/b.md')!.className).toContain('bg-mf-selection');
    expect(scrolled).toHaveBeenCalledWith({ block: 'center' });
  });

  it('a second press on the sort button closes its menu; a choice is kept for the space', () => {
    render(<Explorer />);
    const sort = () => document.querySelector<HTMLElement>('[aria-label^="파일 정렬 순서"]')!;
    expect(sort().getAttribute('aria-label')).toBe('파일 정렬 순서: 이름순');
    click(sort());
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    // The button's press does not count as a press outside the menu (which, rendered
    // before the click, let the click open it again); its click closes it.
    mouseDown(sort());
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    act(() => sort().click());
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(sort().getAttribute('aria-expanded')).toBe('false');
    click(sort());
    click([...document.querySelectorAll('[role="menu"] *')].find((el) => el.textContent === '고친순')!);
    expect(sort().getAttribute('aria-label')).toBe('파일 정렬 순서: 고친순');
    expect(localStorage.getItem('mirefolio.explorerSort')).toBe('modified');
  });

  it('Ctrl-click selects without opening', async () => {
    render(<Explorer />);
    const open = vi.mocked(CoreApi.openDocument);
    act(() => {
      row('a.md')!.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    });
    await settle();
    expect(open).not.toHaveBeenCalled();
    expect(row('a.md')!.className).toContain('bg-mf-selection');
  });
});
