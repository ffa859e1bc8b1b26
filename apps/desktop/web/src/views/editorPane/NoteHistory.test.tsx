import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import * as external from '../../app/external';
import { appStore } from '../../app/store';
import { doc, fakeEditor, freshPage, listing } from '../../app/testing/core';
import type { HistoryEntry } from '../../app/types';
import { click, render, settle, unmountAll } from '../testing';
import { HistoryTexts, NoteHistory } from './NoteHistory';

const s = () => appStore.getState();
const CURRENT = '# 제목\n둘째 줄\n\n셋째 줄';

function entry(id: string, extra: Partial<HistoryEntry> = {}): HistoryEntry {
  return { id, kind: 'recoveryPoint', createdMs: Date.UTC(2026, 0, 2, 3, 4, 5), len: 1536, elsewhere: false, ...extra };
}

let versions: HistoryEntry[];
let texts: Record<string, string>;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
  s().setDoc(doc('a.md', CURRENT));
  fakeEditor(CURRENT);
  versions = [entry('V3'), entry('V2', { kind: 'conflictCopy', len: 812 }), entry('V1', { elsewhere: true })];
  texts = { V3: '# 제목\n지운 줄\n\n   \n셋째 줄', V2: CURRENT, V1: '셋째 줄\n# 제목' };
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: true });
  vi.spyOn(CoreApi, 'history').mockImplementation(async () => versions);
  vi.spyOn(CoreApi, 'historyText').mockImplementation(async (id) => {
    const text = texts[id];
    if (text === undefined) throw '이 문서의 이전 판이 아니다';
    return text;
  });
  onClose = vi.fn<() => void>();
});

afterEach(unmountAll);

async function opened() {
  const shown = render(<NoteHistory onClose={onClose} />);
  await settle();
  return shown;
}

const options = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const info = () => document.querySelector('[data-mf-history-info]')?.textContent ?? null;
const status = () => document.querySelector('[role="status"]')?.textContent ?? '';
const painted = () => [...document.querySelectorAll('[data-mf-marked]')].map((line) => line.textContent);

describe('the note history', () => {
  it('saves the note automatically first, then lists its versions and shows the newest', async () => {
    await opened();
    expect(CoreApi.save).toHaveBeenCalledWith(CURRENT, false);
    expect(vi.mocked(CoreApi.save).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(CoreApi.history).mock.invocationCallOrder[0]!,
    );
    const when = new Date(Date.UTC(2026, 0, 2, 3, 4, 5)).toLocaleString('ko-KR');
    expect(options().map((option) => option.textContent)).toEqual([
      `${when}저장 전 판 · 1.5KB`,
      `${when}보관한 내 편집 · 812B`,
      `${when}저장 전 판 · 1.5KB · 예전 위치`,
    ]);
    expect(options().map((option) => option.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false']);
    expect(info()).toBe('이때 저장하기 직전에 파일에 있던 내용입니다. 칠한 1줄이 지금 판에 없습니다.');
    expect(painted()).toEqual(['지운 줄']);
    expect(button('이 판으로 되돌리기…')?.disabled).toBe(false);
  });

  it('a version equal to the current text cannot be put back but can be copied', async () => {
    await opened();
    click(options()[1]!.querySelector('button')!);
    await settle();
    expect(info()).toBe('다른 곳에서 파일이 바뀌어 저장하지 못했거나 빠졌던, 이 PC의 편집입니다. 지금 판과 같습니다.');
    expect(button('이 판으로 되돌리기…')?.disabled).toBe(true);
    expect(button('전체 복사')?.disabled).toBe(false);
  });

  it('a version from another place says so; one whose lines are all still there paints nothing', async () => {
    await opened();
    click(options()[2]!.querySelector('button')!);
    await settle();
    expect(info()).toBe(
      '이때 저장하기 직전에 파일에 있던 내용입니다. 서재 폴더를 옮기기 전(또는 같은 경로의 다른 서재)에 남은 판입니다. 이 노트의 것이 맞는지 내용을 확인하세요. 이 판의 줄은 모두 지금 판에 있습니다 (지금 판에 줄이 더 있거나 순서가 다릅니다).',
    );
    expect(painted()).toEqual([]);
  });

  it('shows a version as text, never as markup', async () => {
    texts.V3 = '<b>굵게</b>\n<img src=x onerror=alert(1)>';
    await opened();
    expect(document.querySelector('[role="dialog"] b, [role="dialog"] img')).toBeNull();
    expect(painted()).toEqual(['<b>굵게</b>', '<img src=x onerror=alert(1)>']);
  });

  it('without versions says so, with no information line and only “닫기” enabled', async () => {
    versions = [];
    const shown = await opened();
    expect(shown.byText(HistoryTexts.empty)).toBeTruthy();
    expect(info()).toBeNull();
    expect(['이 판으로 되돌리기…', '전체 복사', '닫기'].map((text) => button(text)?.disabled)).toEqual([true, true, false]);
  });

  it('says “읽는 중…” until the list comes', async () => {
    vi.mocked(CoreApi.history).mockReturnValue(new Promise(() => undefined));
    const shown = await opened();
    expect(shown.byText(HistoryTexts.loading)).toBeTruthy();
  });

  it('a failed listing leaves an empty list and says why', async () => {
    vi.mocked(CoreApi.history).mockRejectedValue('열린 문서가 없다');
    await opened();
    expect(options()).toEqual([]);
    expect(status()).toBe('이전 판을 읽지 못했습니다: 열린 문서가 없다');
  });

  it('a version that cannot be read says why, and the others can still be chosen', async () => {
    delete texts.V3;
    await opened();
    expect(status()).toBe('이 판을 읽지 못했습니다: 이 문서의 이전 판이 아니다');
    expect(button('전체 복사')?.disabled).toBe(true);
    click(options()[2]!.querySelector('button')!);
    await settle();
    expect(painted()).toEqual([]);
    expect(button('전체 복사')?.disabled).toBe(false);
  });

  it('drops the answer for a version that is no longer selected', async () => {
    let late: (text: string) => void = () => undefined;
    vi.mocked(CoreApi.historyText).mockImplementation((id) =>
      id === 'V3' ? new Promise((resolve) => (late = resolve)) : Promise.resolve(texts[id] ?? ''),
    );
    await opened();
    click(options()[1]!.querySelector('button')!);
    await settle();
    await act(async () => late('늦은 답'));
    expect(document.body.textContent).not.toContain('늦은 답');
    expect(info()).toContain('지금 판과 같습니다.');
  });

  it.each<[string, () => void, string]>([
    [
      'a conflict is pending',
      () => {
        s().setProblem({ kind: 'conflict', deleted: false });
        vi.mocked(CoreApi.save).mockResolvedValue({ kind: 'conflict', deleted: false });
      },
      HistoryTexts.conflict,
    ],
    ['the note is read-only', () => s().setDoc(doc('a.md', CURRENT, 'utf16')), HistoryTexts.readOnly],
  ])('cannot put a version back while %s, and says so', async (_what, arrange, said) => {
    arrange();
    await opened();
    expect(button('이 판으로 되돌리기…')?.disabled).toBe(true);
    expect(status()).toBe(said);
  });
});

describe('putting a version back and copying it', () => {
  it('asks first; “취소” withdraws the question', async () => {
    await opened();
    click(button('이 판으로 되돌리기…')!);
    expect(status()).toBe(HistoryTexts.confirm);
    click(button('취소')!);
    expect(status()).toBe('');
    expect(button('이 판으로 되돌리기…')).toBeDefined();
  });

  it('“되돌리기” puts the shown version in the editor and closes when it is saved', async () => {
    const restore = vi.spyOn(external, 'replaceTextAndSave').mockResolvedValue(true);
    await opened();
    click(button('이 판으로 되돌리기…')!);
    click(button('되돌리기')!);
    await settle();
    expect(restore).toHaveBeenCalledWith(texts.V3);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a restore that is not saved keeps the dialog open and points at the status bar', async () => {
    let answer: (saved: boolean) => void = () => undefined;
    vi.spyOn(external, 'replaceTextAndSave').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await opened();
    click(button('이 판으로 되돌리기…')!);
    click(button('되돌리기')!);
    expect(button('되돌리기')?.disabled).toBe(true);
    expect(button('취소')?.disabled).toBe(true);
    await act(async () => answer(false));
    expect(onClose).not.toHaveBeenCalled();
    expect(status()).toBe('되돌리지 못했습니다. 아래 상태 표시줄을 확인하세요.');
    expect(button('이 판으로 되돌리기…')).toBeDefined();
  });

  it.each<[string, () => Promise<void>, string]>([
    ['copies the whole version', async () => undefined, '복사했습니다.'],
    ['says when the clipboard refuses', async () => Promise.reject(new Error('denied')), '복사하지 못했습니다.'],
  ])('%s', async (_what, write, said) => {
    const writeText = vi.fn(write);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await opened();
    click(button('전체 복사')!);
    await settle();
    expect(writeText).toHaveBeenCalledWith(texts.V3);
    expect(status()).toBe(said);
  });
});
