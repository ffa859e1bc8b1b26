import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { appStore } from '../../app/store';
import { doc, freshPage, listing } from '../../app/testing/core';
import type { UnlinkedAttachment } from '../../app/types';
import { click, mouseDown, press, render, settle, unmountAll } from '../testing';
import {
  UnlinkedAttachmentsDialog,
  forgetUnlinkedScan,
  groupByFolder,
  trashedMessage,
} from './UnlinkedAttachmentsDialog';

const s = () => appStore.getState();
const entry = (path: string, mentioned: string | null = null): UnlinkedAttachment => ({ path, mentioned_in: mentioned });
const found = [entry('a.png'), entry('그림/b.png'), entry('그림/c.pdf', '노트/설명.md'), entry('그림/깊은/d.gif'), entry('e.txt')];

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"][aria-label="링크 안 된 첨부 정리"]');
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => b.textContent === label);
const box = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const text = () => dialog()?.textContent ?? '';
const toggle = (input: HTMLInputElement) => click(input);

let onClose = vi.fn();

beforeEach(() => {
  freshPage();
  forgetUnlinkedScan();
  onClose = vi.fn();
  s().setVault('/v', listing(['노트/설명.md']));
  vi.spyOn(CoreApi, 'unlinkedAttachments').mockResolvedValue(found);
  vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['노트/설명.md']));
});
afterEach(unmountAll);

async function open(): Promise<void> {
  render(<UnlinkedAttachmentsDialog onClose={onClose} />);
  await settle();
}

describe('groupByFolder and trashedMessage', () => {
  it('cuts runs of the same folder in the order received', () => {
    const runs = groupByFolder([...found, entry('그림/f.png')]).map((g) => [g.folder, g.entries.map((e) => e.path)]);
    expect(runs).toEqual([
      ['', ['a.png']],
      ['그림', ['그림/b.png', '그림/c.pdf']],
      ['그림/깊은', ['그림/깊은/d.gif']],
      ['', ['e.txt']],
      ['그림', ['그림/f.png']],
    ]);
  });

  it.each([
    [3, 0, '3개를 휴지통으로 보냈습니다.'],
    [3, 1, '2개를 휴지통으로 보냈습니다. 1개는 그 사이 링크가 생겼거나 읽기 전용이라 그대로 두었습니다.'],
  ])('%i sent, %i kept', (sent, kept, message) => {
    expect(trashedMessage(sent, kept)).toBe(message);
  });
});

describe('the unlinked-attachment cleanup', () => {
  it('scans at opening and lists the groups; the mentioned entry names its note', async () => {
    let answer!: (list: UnlinkedAttachment[]) => void;
    vi.mocked(CoreApi.unlinkedAttachments).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    render(<UnlinkedAttachmentsDialog onClose={onClose} />);
    expect(text()).toContain('서재의 노트를 읽는 중…');
    expect(button('다시 찾기')!.disabled).toBe(true);
    await act(async () => answer(found));
    expect(text()).toContain('5개 가운데 0개 고름 · 이름이 적힌 것 1개');
    const headers = [...document.querySelectorAll('[data-mf-unlinked-list] section > label')].map((l) => l.textContent);
    expect(headers).toEqual(['서재 맨 위1', '그림2', '그림/깊은1', '서재 맨 위1']);
    expect(button('이름이 적힌 노트: 설명')!.title).toContain('노트/설명.md\n링크는 아니지만');
    expect(button('0개 휴지통으로 보내기')!.disabled).toBe(true);
  });

  it('"모두 고르기" leaves out mentioned entries, which their own box still picks; a group of only those is disabled', async () => {
    vi.mocked(CoreApi.unlinkedAttachments).mockResolvedValue([...found, entry('문서/x.pdf', 'a.md')]);
    await open();
    click(button('모두 고르기')!);
    expect(text()).toContain('6개 가운데 4개 고름');
    expect(box('c.pdf 고르기').checked).toBe(false);
    expect(box('문서 고르기').disabled).toBe(true);
    toggle(box('c.pdf 고르기'));
    expect(text()).toContain('6개 가운데 5개 고름');
    // A group's box: checked when its pickable entries are all picked; unchecking unpicks all of it.
    expect(box('그림 고르기').checked).toBe(true);
    toggle(box('그림 고르기'));
    expect(text()).toContain('6개 가운데 3개 고름');
    toggle(box('그림 고르기'));
    expect([box('b.png 고르기').checked, box('c.pdf 고르기').checked]).toEqual([true, false]);
    click(button('모두 풀기')!);
    expect(text()).toContain('6개 가운데 0개 고름');
    expect(button('모두 풀기')!.disabled).toBe(true);
  });

  it('trashes after a confirmation that any pick cancels, then refreshes and scans again', async () => {
    const trash = vi.spyOn(CoreApi, 'trashUnlinkedAttachments').mockResolvedValue(['e.txt']);
    await open();
    toggle(box('a.png 고르기'));
    toggle(box('e.txt 고르기'));
    click(button('2개 휴지통으로 보내기')!);
    expect(button('정말 2개를 휴지통으로')).toBeDefined();
    toggle(box('b.png 고르기'));
    expect(button('정말 3개를 휴지통으로')).toBeUndefined();
    toggle(box('b.png 고르기'));
    click(button('2개 휴지통으로 보내기')!);
    vi.mocked(CoreApi.unlinkedAttachments).mockResolvedValue([entry('e.txt')]);
    click(button('정말 2개를 휴지통으로')!);
    expect(button('보내는 중…')!.disabled).toBe(true);
    expect(button('닫기')!.disabled).toBe(true);
    await settle();
    expect(trash).toHaveBeenCalledWith(['a.png', 'e.txt']);
    expect(CoreApi.listFiles).toHaveBeenCalled();
    expect(text()).toContain('1개를 휴지통으로 보냈습니다. 1개는 그 사이 링크가 생겼거나 읽기 전용이라 그대로 두었습니다.');
    expect(text()).toContain('1개 가운데 0개 고름');
  });

  it('a trash that stops part-way says so and still scans again', async () => {
    vi.spyOn(CoreApi, 'trashUnlinkedAttachments').mockRejectedValue('읽기 전용 파일이라 바꾸지 않았습니다: a.png');
    await open();
    toggle(box('a.png 고르기'));
    click(button('1개 휴지통으로 보내기')!);
    click(button('정말 1개를 휴지통으로')!);
    await settle();
    expect(text()).toContain('휴지통으로 보내다가 멈췄습니다: 읽기 전용 파일이라 바꾸지 않았습니다: a.png');
    expect(CoreApi.unlinkedAttachments).toHaveBeenCalledTimes(2);
  });

  it('reopened in the same vault it shows the kept list and picks without scanning; in another vault it scans', async () => {
    await open();
    toggle(box('a.png 고르기'));
    unmountAll();
    await open();
    expect(CoreApi.unlinkedAttachments).toHaveBeenCalledTimes(1);
    expect(box('a.png 고르기').checked).toBe(true);
    expect(text()).toContain('아까 찾은 목록입니다. 그 뒤에 노트를 고쳤으면 "다시 찾기"를 누르세요.');
    click(button('다시 찾기')!);
    await settle();
    expect(text()).not.toContain('아까 찾은 목록입니다.');
    expect(box('a.png 고르기').checked).toBe(false);
    unmountAll();
    s().setVault('/w', listing([]));
    await open();
    expect(CoreApi.unlinkedAttachments).toHaveBeenCalledTimes(3);
  });

  it('a name opens the file; the mentioning note closes the dialog and opens the note', async () => {
    const openFile = vi.spyOn(CoreApi, 'openAttachment').mockRejectedValueOnce('실행 파일이나 스크립트는 열지 않습니다: e.txt');
    vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
    await open();
    click(button('e.txt')!);
    await settle();
    expect(openFile).toHaveBeenCalledWith('e.txt');
    expect(text()).toContain('열지 못했습니다: 실행 파일이나 스크립트는 열지 않습니다: e.txt');
    click(button('이름이 적힌 노트: 설명')!);
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(s().doc?.path).toBe('노트/설명.md');
  });

  it('a failed scan says so over an empty list; a press beside the dialog and Escape close it', async () => {
    vi.mocked(CoreApi.unlinkedAttachments).mockRejectedValue('열린 서재가 없다');
    await open();
    expect(text()).toContain('링크 안 된 첨부가 없습니다.');
    expect(text()).toContain('찾지 못했습니다: 열린 서재가 없다');
    mouseDown(dialog()!);
    expect(onClose).not.toHaveBeenCalled();
    mouseDown(dialog()!.parentElement!);
    press(dialog()!, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
