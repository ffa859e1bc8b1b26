import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../app/core';
import { PrefKeys } from '../app/preferences';
import { appStore } from '../app/store';
import { annotation, doc, fakeEditor, freshPage, listing } from '../app/testing/core';
import type { Annotation } from '../app/types';
import { EditorToolbar } from './EditorToolbar';
import { render, unmountAll, type Rendered } from './testing';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'c.md', '일기/2024/오늘.md']));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
  fakeEditor('');
});

afterEach(() => {
  unmountAll();
  delete window.__mirefolioWindow;
});

const labelled = (view: Rendered, label: string) => view.container.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const labels = (elements: Iterable<Element>) => [...elements].map((e) => e.getAttribute('aria-label'));
/** The group's own buttons, not those of a group inside it. */
const groupButtons = (view: Rendered, label: string) => {
  const group = view.container.querySelector(`[role="group"][aria-label="${label}"]`)!;
  return labels([...group.querySelectorAll('button')].filter((b) => b.parentElement!.closest('[role="group"]') === group));
};
const click = (element: Element | null) => act(() => (element as HTMLElement).click());

describe('back and forward', () => {
  const buttons = (view: Rendered) =>
    ['뒤로 이동', '앞으로 이동'].map((label) => labelled(view, label) as HTMLButtonElement);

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
});

describe('the header rows', () => {
  // Without annotations the annotation toggle is not shown; the star is.
  const VAULT_ONLY = ['백링크 패널 토글', '문서 목차 열기', '첨부 파일 패널 토글', '즐겨찾기에 넣기'];
  const VAULT_TOOLS = [...VAULT_ONLY, '이전 판', '인쇄', '참조 창', '집중 모드', '보기 설정'];

  it.each([
    // window, focus mode, headOneRow → path row, title in the tool row, move group, tools
    ['vault window', false, false, true, null, ['뒤로 이동', '앞으로 이동'], VAULT_TOOLS],
    ['reference view above', false, true, false, 'crumbs', ['뒤로 이동', '앞으로 이동'], VAULT_TOOLS],
    ['focus mode', true, false, false, 'compact', ['뒤로 이동', '앞으로 이동'], [...VAULT_ONLY, '이전 판', '인쇄', '참조 창', '집중 모드 해제', '보기 설정']],
    ['file window', false, false, false, 'compact', [], ['이전 판', '인쇄', '집중 모드', '보기 설정']],
  ] as const)('%s', (kind, focus, headOneRow, pathRow, inToolRow, moves, tools) => {
    if (kind === 'file window') window.__mirefolioWindow = { label: 'file-1' };
    if (focus) s().toggleFocusMode();
    s().setDoc(doc('일기/2024/오늘.md'));
    const view = render(<EditorToolbar headOneRow={headOneRow} />);
    const rows = view.container.querySelector('[data-mf-editor-toolbar]')!.children;
    expect(rows).toHaveLength(pathRow ? 2 : 1);
    const toolRow = rows[rows.length - 1]!;
    const titleInToolRow = toolRow.querySelector('[data-mf-crumb-title]');
    const folder = view.container.querySelector('[data-mf-crumb-folder]');
    if (inToolRow === null) {
      expect(titleInToolRow).toBeNull();
      expect(folder?.textContent).toBe('일기 / 2024');
    } else {
      expect(titleInToolRow?.textContent).toBe('오늘');
      expect(folder === null).toBe(inToolRow === 'compact');
    }
    expect(groupButtons(view, '노트 이동 및 보기 모드')).toEqual(moves);
    expect(labels(view.container.querySelectorAll('[role="group"][aria-label="보기 모드"] button'))).toEqual(['읽기', '편집', '원문']);
    expect(groupButtons(view, '문서 보기 도구')).toEqual(tools);
    const pathButton = view.container.querySelector('[data-mf-crumb-title]')!.closest('button')!;
    expect([pathButton.disabled, pathButton.title]).toEqual(
      kind === 'file window' ? [true, '일기/2024/오늘.md'] : [false, '일기/2024/오늘.md (누르면 옮기기·이름 바꾸기)'],
    );
  });

  it('a note at the top of the vault shows its title alone in the crumbs', () => {
    s().setDoc(doc('a.md'));
    const view = render(<EditorToolbar />);
    expect(view.container.querySelector('[data-mf-crumb-folder]')).toBeNull();
    expect(view.container.querySelector('[data-mf-crumb-title]')?.textContent).toBe('a');
  });

  it('a press or a right-click on the path offers moving and renaming the note', () => {
    s().setDoc(doc('일기/2024/오늘.md'));
    const view = render(<EditorToolbar />);
    const pathButton = view.container.querySelector('[data-mf-crumb-title]')!.closest('button')!;
    click(pathButton);
    const items = () => view.all('[role="menu"] [role="menuitem"]').map((item) => item.textContent);
    expect(items()).toEqual(['다른 폴더로 옮기기Ctrl+Shift+M', '이름 바꾸기']);
    click(pathButton);
    expect(items()).toEqual([]);
    act(() => {
      pathButton.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    });
    click(view.all('[role="menuitem"]')[1]!);
    expect(s().noteAction).toEqual({ kind: 'rename', path: '일기/2024/오늘.md' });
    expect(items()).toEqual([]);
    click(pathButton);
    click(view.all('[role="menuitem"]')[0]!);
    expect(s().noteAction).toEqual({ kind: 'move', path: '일기/2024/오늘.md' });
  });
});

describe('the tool buttons', () => {
  it('the mode switch shows and sets the editor mode, which is kept', () => {
    s().setDoc(doc('a.md'));
    const view = render(<EditorToolbar />);
    const modes = () => [...view.container.querySelectorAll('[role="group"][aria-label="보기 모드"] button')];
    expect(modes().map((b) => [b.getAttribute('title'), b.getAttribute('aria-pressed')])).toEqual([
      ['읽기 모드', 'false'],
      ['편집 모드 (Ctrl+E로 읽기·편집 전환)', 'true'],
      ['Markdown 원문', 'false'],
    ]);
    click(modes()[0]!);
    expect(s().editorMode).toBe('reading');
    expect(modes().map((b) => b.getAttribute('aria-pressed'))).toEqual(['true', 'false', 'false']);
    click(modes()[2]!);
    expect([s().editorMode, localStorage.getItem(PrefKeys.editorMode)]).toEqual(['plain', 'plain']);
  });

  it('the reference-view and focus-mode buttons switch and show their state', () => {
    s().setDoc(doc('a.md'));
    const view = render(<EditorToolbar />);
    const reference = labelled(view, '참조 창')!;
    expect([reference.title, reference.getAttribute('aria-pressed')]).toEqual(['참조 창 (Ctrl+\\)', 'false']);
    click(reference);
    expect([s().splitViewOpen, reference.getAttribute('aria-pressed')]).toEqual([true, 'true']);
    click(reference);
    expect(s().splitViewOpen).toBe(false);
    const focus = labelled(view, '집중 모드')!;
    expect(focus.title).toBe('집중 모드 (Ctrl+Alt+F)');
    click(focus);
    expect(s().focusMode).toBe(true);
    expect(labelled(view, '집중 모드 해제')?.getAttribute('aria-pressed')).toBe('true');
  });
});

describe('the view settings', () => {
  const openPopover = () => {
    s().setDoc(doc('a.md'));
    const view = render(<EditorToolbar />);
    const button = labelled(view, '보기 설정') as HTMLButtonElement;
    click(button);
    return { view, button, dialog: () => view.container.querySelector<HTMLElement>('[role="dialog"][aria-label="보기 설정"]') };
  };
  const shown = (dialog: HTMLElement) => [...dialog.querySelectorAll('.tabular-nums')].map((value) => value.textContent);

  it('opens under its button and closes on a second press, a press outside and Escape', () => {
    const { button, dialog } = openPopover();
    expect([button.getAttribute('aria-haspopup'), button.getAttribute('aria-expanded')]).toEqual(['dialog', 'true']);
    expect(shown(dialog()!)).toEqual(['17.5px', '760px', '40px']);
    click(dialog()!.querySelector('[aria-label="글자 크기 늘리기"]'));
    expect(dialog()).not.toBeNull();
    click(button);
    expect([dialog(), button.getAttribute('aria-expanded')]).toEqual([null, 'false']);
    click(button);
    act(() => {
      document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    });
    expect(dialog()).toBeNull();
    click(button);
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(dialog()).toBeNull();
  });

  it.each([
    // label, stored start, button, shown after, stored after
    ['글자 크기', 23.5, '늘리기', '24px', '24'],
    ['글자 크기', 24, '늘리기', '24px', '24'],
    ['글자 크기', 13, '줄이기', '13px', '13'],
    ['글자 크기', 20, '기본값으로 되돌리기', '17.5px', '17.5'],
    ['본문 폭', 1200, '늘리기', '1200px', '1200'],
    ['본문 폭', 760, '줄이기', '720px', '720'],
    ['본문 폭', 520, '기본값으로 되돌리기', '760px', '760'],
    ['좌우 여백', 16, '줄이기', '16px', '16'],
    ['좌우 여백', 40, '늘리기', '48px', '48'],
    ['좌우 여백', 80, '기본값으로 되돌리기', '40px', '40'],
  ] as const)('%s from %d, %s: %s', (label, start, action, after, stored) => {
    const setters = { '글자 크기': 'setBodyFontSize', '본문 폭': 'setBodyMaxWidth', '좌우 여백': 'setBodyPadding' } as const;
    const keys = { '글자 크기': PrefKeys.bodyFontSize, '본문 폭': PrefKeys.bodyMaxWidth, '좌우 여백': PrefKeys.bodyPadding } as const;
    s()[setters[label]](start);
    const { dialog } = openPopover();
    click(dialog()!.querySelector(`[aria-label="${label} ${action}"]`));
    const row = dialog()!.querySelector(`[aria-label="${label} 늘리기"]`)!.parentElement!;
    expect(row.querySelector('.tabular-nums')?.textContent).toBe(after);
    expect(localStorage.getItem(keys[label])).toBe(stored);
  });

  it('the theme buttons show and store the theme; the checkbox switches typewriter mode', () => {
    const { dialog } = openPopover();
    const themes = () => [...dialog()!.querySelectorAll('[role="group"][aria-label="화면 밝기"] button')];
    expect(themes().map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['Windows 설정', 'false'],
      ['밝게', 'true'],
      ['어둡게', 'false'],
    ]);
    click(themes()[2]!);
    expect([s().theme, localStorage.getItem(PrefKeys.theme), document.documentElement.dataset.theme]).toEqual(['dark', 'dark', 'dark']);
    expect(themes().map((b) => b.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'true']);
    const typewriter = dialog()!.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect([typewriter.checked, typewriter.closest('label')?.textContent]).toEqual([
      false,
      '타자기 모드입력하는 줄을 화면 가운데쯤에 둡니다 (편집 모드)',
    ]);
    click(typewriter);
    expect([s().typewriter, typewriter.checked]).toEqual([true, true]);
    click(typewriter);
    expect(s().typewriter).toBe(false);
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
