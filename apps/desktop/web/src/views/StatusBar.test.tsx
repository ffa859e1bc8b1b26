import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../app/core';
import { appStore } from '../app/store';
import { doc, fakeEditor, freshPage, listing } from '../app/testing/core';
import type { LostEdit } from '../app/types';
import { LostEditDialog, missingText } from './LostEditDialog';
import { PULSE_MS, ProblemBanner, StatusBar } from './StatusBar';
import { click, render, settle, unmountAll } from './testing';

const s = () => appStore.getState();
const bar = () => document.querySelector<HTMLElement>('[data-mf-status-bar]')!;
const set = (fields: Parameters<typeof appStore.setState>[0]) => act(() => appStore.setState(fields));

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

describe('the status bar', () => {
  it('shows the note, the save state, and hides the save state behind a notice without alerting', () => {
    render(<StatusBar />);
    set({ doc: doc('folder/a.md'), saveState: 'saved' });
    expect(bar().textContent).toBe('folder/a.md저장됨');
    expect(bar().hasAttribute('data-mf-alerting')).toBe(false);
    set({ problem: { kind: 'notice', message: '알림입니다' } });
    expect(bar().textContent).toBe('folder/a.md알림입니다');
    expect(bar().hasAttribute('data-mf-alerting')).toBe(false);
  });

  it('a refused close alone alerts and keeps the save state beside the refusal', () => {
    render(<StatusBar />);
    set({ doc: doc('a.md'), saveState: 'editing', closeBlocked: true });
    expect(bar().hasAttribute('data-mf-alerting')).toBe(true);
    expect(bar().textContent).toBe('a.md편집 중저장하지 못해 창을 닫지 않았습니다.저장하지 않고 닫기');
  });

  it('names the read-only reason, the orphaned temporary files and the counts', () => {
    render(<StatusBar />);
    set({
      doc: doc('a.md', '', 'storageCannotModify'),
      orphaned: ['.x.md.mirefolio-tmp'],
      textStats: { doc: { chars: 5000, charsNoSpace: 4000, words: 900 }, selection: { chars: 1234, charsNoSpace: 1, words: 2 } },
    });
    expect(bar().textContent).toBe(
      'a.md읽기 전용 · 이 기기에서는 수정하지 않음원래 파일 없이 남은 임시 파일 1개 (교체 중 실패한 새 내용일 수 있음, 지우지 않음)선택 1,234자 · 2단어 / 5,000자 · 900단어',
    );
  });

  it('shows the inbox count only when the inbox holds notes', () => {
    render(<StatusBar />);
    const settings = (inboxFolder: string | null) => ({
      source: 'mirefolio' as const,
      settings: { attachmentFolder: './', newNote: { kind: 'current' as const }, templateFolder: null, trash: 'vault' as const },
      spaces: { slipBoxFolder: null, inboxFolder, quickMemoFolder: null },
      savedCopy: null,
      base: null,
    });
    set({ vaultSettings: settings('in'), files: listing(['a.md']).files });
    expect(bar().textContent).not.toContain('Inbox');
    set({ files: listing(['in/a.md', 'in/b.md']).files });
    expect(bar().textContent).toContain('Inbox 2');
    set({ vaultSettings: settings(null) });
    expect(bar().textContent).not.toContain('Inbox');
  });

  it('a lost edit offers its text; a stale one offers the other version, a fresh one closing', async () => {
    const lost: LostEdit = { text: 'a\nb', missing: [1], savedMs: 0 };
    render(<StatusBar />);
    set({ doc: doc('a.md'), problem: { kind: 'lostEdit', lost, stale: false } });
    expect(bar().textContent).toContain(' 지금 화면은 다른 곳의 판입니다. 이 PC 판은 보관본에 있습니다.');
    const dismiss = vi.spyOn(CoreApi, 'dismissLostEdit').mockResolvedValue(null);
    click([...bar().querySelectorAll('button')].find((b) => b.textContent === '이 PC 판 보기')!);
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('이 PC에서 저장했던 판');
    click([...bar().querySelectorAll('button')].find((b) => b.textContent === '닫기')!);
    await settle();
    expect(dismiss).toHaveBeenCalled();
    expect(s().problem).toBeNull();
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    set({ problem: { kind: 'lostEdit', lost, stale: true } });
    expect(bar().textContent).toContain(' 지금 화면은 이 PC 판이고, 파일은 다른 판으로 바뀌었습니다.');
    expect([...bar().querySelectorAll('button')].map((b) => b.textContent)).toEqual(['이 PC 판 보기', '다른 판 다시 읽기']);
  });

  it('a missing vault offers to copy the text and shows the outcome', async () => {
    fakeEditor('my text');
    render(<StatusBar />);
    set({ doc: doc('a.md'), problem: { kind: 'vaultMissing' } });
    const writeText = vi.fn().mockRejectedValueOnce(new Error('no')).mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const copy = [...bar().querySelectorAll('button')].find((b) => b.textContent === '글 전체 복사')!;
    click(copy);
    await settle();
    expect(bar().textContent).toContain(' 복사하지 못했습니다. Ctrl+A, Ctrl+C로 복사해 주세요.');
    click(copy);
    await settle();
    expect(bar().textContent).toContain(' 복사했습니다.');
    expect(writeText).toHaveBeenLastCalledWith('my text');
  });
});

describe('the problem banner', () => {
  const banner = () => document.querySelector<HTMLElement>('[data-mf-problem-banner]');

  it('shows only for a conflict, with the choices of a changed or a deleted note', () => {
    render(<ProblemBanner />);
    set({ problem: { kind: 'external' } });
    expect(banner()).toBeNull();
    set({ problem: { kind: 'conflict', deleted: false } });
    expect(banner()!.textContent).toBe(
      '다른 곳에서 이 노트가 바뀌었습니다. 저장하지 않았고, 편집 중인 내용은 충돌 보관본에 있습니다. 오른쪽에서 하나를 고르세요.디스크 버전 다시 읽기내 버전으로 저장',
    );
    set({ problem: { kind: 'conflict', deleted: true, blocked: true } });
    expect(banner()!.textContent).toBe(
      '다른 곳에서 이 노트가 지워졌습니다. 저장하지 않았고, 편집 중인 내용은 충돌 보관본에 있습니다. 오른쪽에서 하나를 골라야 다른 노트를 열 수 있습니다.닫기 (내 편집은 보관본에)내 버전으로 다시 만들기',
    );
  });

  it('pulses for 900 ms at a refused attempt to leave; attempts within a pulse do not restart it', () => {
    vi.useFakeTimers();
    render(<ProblemBanner />);
    const refuse = () => set({ problem: { kind: 'conflict', deleted: false, blocked: true } });
    const pulsing = () => banner()!.className.includes('animate-pulse');
    refuse();
    expect(pulsing()).toBe(true);
    act(() => vi.advanceTimersByTime(PULSE_MS - 300));
    refuse();
    act(() => vi.advanceTimersByTime(299));
    expect(pulsing()).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(pulsing()).toBe(false);
    refuse();
    expect(pulsing()).toBe(true);
  });
});

describe('the lost-edit dialog', () => {
  it('marks the missing lines and copies them in the listed order', async () => {
    const lost: LostEdit = { text: 'one\ntwo\nthree\n', missing: [2, 0], savedMs: 0 };
    expect(missingText(lost)).toBe('three\none');
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const onClose = vi.fn();
    const view = render(<LostEditDialog lost={lost} onClose={onClose} />);
    const lines = view.all('[role="dialog"] [data-mf-marked]').map((line) => line.textContent);
    expect(lines).toEqual(['one', 'three']);
    // The last, empty line keeps its height.
    expect(view.all('[role="dialog"] .whitespace-pre-wrap').at(-1)!.textContent).toBe('\u00a0');
    click(view.byText('빠진 줄 복사'));
    await settle();
    expect(writeText).toHaveBeenCalledWith('three\none');
    expect(view.container.ownerDocument.body.textContent).toContain('복사했습니다.');
    writeText.mockRejectedValueOnce(new Error('refused'));
    click(view.byText('전체 복사'));
    await settle();
    expect(view.container.ownerDocument.body.textContent).not.toContain('복사했습니다.');
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(onClose).toHaveBeenCalled();
  });

  it('without missing lines explains that deleted lines came back and offers no line copy', () => {
    const view = render(<LostEditDialog lost={{ text: 'a', missing: [], savedMs: 0 }} onClose={() => undefined} />);
    expect(view.container.ownerDocument.body.textContent).toContain(
      '이 PC에서 지운 줄이 지금 판에 다시 들어 있습니다. 비교해서 필요하면 고치세요.',
    );
    expect(view.all('button').map((b) => b.textContent)).toEqual(['전체 복사', '닫기']);
  });
});
