import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetCopiedLink } from '../../app/attachments';
import { CoreApi } from '../../app/core';
import { recentMoveFolders, rememberMoveFolder } from '../../app/fileActions';
import { appStore } from '../../app/store';
import { doc, fakeClipboard, fakeEditor, freshPage, listing } from '../../app/testing/core';
import type { AttachmentEntry, LinkUpdatePreview } from '../../app/types';
import { click, press, render, settle, type, unmountAll } from '../testing';
import { AttachmentsPanel } from './AttachmentsPanel';

const s = () => appStore.getState();
const entry = (path: string): AttachmentEntry => ({ path, name: path.split('/').pop()! });
const panel = () => document.querySelector<HTMLElement>('[data-mf-attachments-panel]');
const text = () => document.body.textContent ?? '';
const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
const rowOf = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[aria-expanded]')].find((b) => b.textContent?.endsWith(name))!;
const nameField = () => document.querySelector<HTMLInputElement>('input[aria-label="첨부 파일 이름"]')!;
const folderList = () => document.querySelector<HTMLSelectElement>('select[aria-label="첨부 파일을 옮길 폴더"]')!;
const previewButton = () => document.querySelector<HTMLButtonElement>('[data-mf-attachments-panel] button[type="submit"]')!;

const preview = (links: number, items: [string, number][]): LinkUpdatePreview => ({
  items: items.map(([path, count]) => ({ path, links: count })),
  links,
  unchanged_links: 0,
  image_links: 0,
  kept_images: 0,
  own_links: 0,
}) as unknown as LinkUpdatePreview;

let clipboard: string[] = [];

beforeEach(() => {
  freshPage();
  forgetCopiedLink();
  clipboard = fakeClipboard();
  s().setVault('/v', listing(['노트/a.md', 'b.md'], { folders: ['그림', '노트', '보관'] }));
  s().setDoc(doc('노트/a.md', '![](../그림/사진.png) [r](../그림/보고서.pdf)'));
  fakeEditor('![](../그림/사진.png) [r](../그림/보고서.pdf)');
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
  vi.spyOn(CoreApi, 'listAttachments').mockResolvedValue([entry('그림/보고서.pdf'), entry('그림/사진.png')]);
  vi.spyOn(CoreApi, 'attachmentBacklinks').mockResolvedValue([{ path: 'b.md', links: 1, lines: ['앞 ![](그림/사진.png) 뒤'] }]);
  vi.spyOn(CoreApi, 'resolveLocalImageAsset').mockResolvedValue('data:image/png;base64,AAAA');
  vi.spyOn(CoreApi, 'attachmentLink').mockResolvedValue('../그림/사진.png');
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
  vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['노트/a.md', 'b.md'], { folders: ['그림', '노트', '보관'] }));
});
afterEach(unmountAll);

async function show(): Promise<void> {
  render(<AttachmentsPanel />);
  await settle();
}

describe('the attachments list', () => {
  it('says when no note is open, while it reads, and when the note links to no file', async () => {
    s().setDoc(null);
    await show();
    expect(text()).toBe('열린 노트가 없습니다.');
    unmountAll();
    s().setDoc(doc('b.md'));
    let answer!: (entries: AttachmentEntry[]) => void;
    vi.mocked(CoreApi.listAttachments).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    render(<AttachmentsPanel />);
    expect(text()).toBe('첨부 파일을 읽는 중…');
    await act(async () => answer([]));
    expect(text()).toContain('첨부 폴더: ');
    expect(text()).toContain('이 노트 본문에서 찾은 첨부 파일이 없습니다.');
    expect(CoreApi.listAttachments).toHaveBeenCalledWith('b.md');
  });

  it('reads the list again after a save without clearing the selection; a failure keeps it', async () => {
    await show();
    click(rowOf('사진.png'));
    vi.mocked(CoreApi.listAttachments).mockResolvedValueOnce([entry('그림/보고서.pdf'), entry('그림/사진.png'), entry('image-1.png')]);
    act(() => s().markDocSaved());
    await settle();
    expect(text()).toContain('image-1.png');
    expect(rowOf('사진.png').getAttribute('aria-expanded')).toBe('true');
    vi.mocked(CoreApi.listAttachments).mockRejectedValueOnce('읽지 못했습니다');
    await act(async () => {
      appStore.setState({ docSavedAt: s().docSavedAt + 1 });
    });
    await settle();
    expect(text()).toContain('image-1.png');
  });

  it('an answer for a note no longer open is dropped', async () => {
    let late!: (entries: AttachmentEntry[]) => void;
    vi.mocked(CoreApi.listAttachments)
      .mockReturnValueOnce(new Promise((resolve) => (late = resolve)))
      .mockResolvedValueOnce([entry('x.pdf')]);
    render(<AttachmentsPanel />);
    act(() => s().setDoc(doc('b.md')));
    await settle();
    await act(async () => late([entry('늦은.pdf')]));
    expect(text()).toContain('x.pdf');
    expect(text()).not.toContain('늦은.pdf');
  });
});

describe('a selected attachment', () => {
  it('a picture shows itself and its referring notes, without "열기"; a file offers "열기"; a second click closes it', async () => {
    await show();
    click(rowOf('사진.png'));
    await settle();
    expect(CoreApi.resolveLocalImageAsset).toHaveBeenCalledWith('노트/a.md', '/그림/사진.png');
    expect(CoreApi.attachmentBacklinks).toHaveBeenCalledWith('그림/사진.png', './');
    expect(document.querySelector('img')!.getAttribute('alt')).toBe('사진.png');
    expect(button('열기')).toBeUndefined();
    expect(text()).toContain('앞 ![](그림/사진.png) 뒤');
    click(button('b')!);
    await settle();
    expect(s().doc?.path).toBe('b.md');
  });

  it('a file has "열기", whose failure goes to the error line; failing referring notes show none and no image', async () => {
    vi.mocked(CoreApi.attachmentBacklinks).mockRejectedValue('색인이 없습니다');
    const open = vi.spyOn(CoreApi, 'openAttachment').mockRejectedValue('실행 파일이나 스크립트는 열지 않습니다: 보고서.pdf');
    await show();
    click(rowOf('보고서.pdf'));
    await settle();
    expect(document.querySelector('img')).toBeNull();
    expect(text()).toContain('이 파일을 참조하는 노트가 없습니다.');
    expect(CoreApi.resolveLocalImageAsset).not.toHaveBeenCalled();
    click(button('열기')!);
    await settle();
    expect(open).toHaveBeenCalledWith('그림/보고서.pdf');
    expect(text()).toContain('첨부 작업을 진행하지 못했습니다: 열지 못했습니다: 실행 파일이나 스크립트는 열지 않습니다: 보고서.pdf');
    click(rowOf('보고서.pdf'));
    expect(button('열기')).toBeUndefined();
  });

  it('copies the link (also with Ctrl+C on the row) and the file, marking the row; reveals the file', async () => {
    const copyFile = vi.spyOn(CoreApi, 'copyFileToClipboard').mockResolvedValue(null);
    const reveal = vi.spyOn(CoreApi, 'revealInExplorer').mockResolvedValue(null);
    await show();
    click(rowOf('사진.png'));
    expect(text()).toContain('다른 노트에 연결하려면');
    click(button('링크 복사')!);
    await settle();
    expect(clipboard).toEqual(['![사진](<../그림/사진.png>)']);
    expect(text()).toContain('복사했습니다. 다른 노트에 붙여 넣으면 링크가 들어갑니다');
    press(rowOf('사진.png'), 'c', { ctrlKey: true });
    await settle();
    expect(clipboard).toHaveLength(2);
    click(button('파일 복사')!);
    await settle();
    expect(copyFile).toHaveBeenCalledWith('그림/사진.png');
    expect(text()).toContain('복사했습니다. 탐색기나 다른 프로그램에 붙여 넣으세요');
    click(button('탐색기에서 보기')!);
    await settle();
    expect(reveal).toHaveBeenCalledWith('그림/사진.png');
  });

  it('rows can be dragged as attachments', async () => {
    await show();
    const data = new Map<string, string>();
    const event = new Event('dragstart', { bubbles: true }) as DragEvent;
    Object.defineProperty(event, 'dataTransfer', {
      value: { setData: (t: string, v: string) => data.set(t, v), effectAllowed: '' },
    });
    act(() => {
      rowOf('사진.png').dispatchEvent(event);
    });
    expect([...data]).toEqual([['application/x-mirefolio-attachment', '그림/사진.png']]);
    expect(event.dataTransfer!.effectAllowed).toBe('move');
  });
});

describe('moving an attachment', () => {
  it('previews only a real change of place, then moves and stays on the moved file with its warning', async () => {
    rememberMoveFolder('/v', '보관');
    rememberMoveFolder('/v', '없어진 폴더');
    await show();
    click(rowOf('사진.png'));
    expect(folderList().value).toBe('그림');
    expect(nameField().value).toBe('사진.png');
    const options = [...folderList().querySelectorAll('option')].map((o) => o.textContent);
    expect(options).toEqual(['보관', '(서재 맨 위)', '그림', '노트', '보관']);
    expect(previewButton().disabled).toBe(true);
    type(nameField(), '   ');
    expect(previewButton().disabled).toBe(true);
    type(nameField(), ' 새 사진.png ');
    expect(previewButton().disabled).toBe(false);
    const previewing = vi.spyOn(CoreApi, 'previewAttachmentMove').mockResolvedValue(preview(3, [['노트/a.md', 2], ['b.md', 1]]));
    await act(async () => {
      previewButton().form!.requestSubmit();
    });
    await settle();
    expect(previewing).toHaveBeenCalledWith('그림/사진.png', '그림/새 사진.png');
    expect(text()).toContain('수정할 링크 3개 · 노트 2개');
    expect(text()).toContain('a · 2개');
    // Changing the name discards the preview.
    type(nameField(), '새 사진2.png');
    expect(button('첨부 이동·링크 갱신')).toBeUndefined();
    type(nameField(), '새 사진.png');
    await act(async () => {
      previewButton().form!.requestSubmit();
    });
    await settle();
    vi.spyOn(CoreApi, 'renameAttachmentWithLinks').mockResolvedValue({
      moved: { path: '그림/새 사진.png', doc: null },
      links: 2,
      warning: '링크 1개는 새 이름을 링크로 적을 수 없어 그대로 두었습니다: b.md',
    });
    vi.spyOn(CoreApi, 'openDocument').mockResolvedValue(doc('노트/a.md', '![](../그림/새 사진.png)'));
    vi.mocked(CoreApi.listAttachments).mockResolvedValue([entry('그림/보고서.pdf'), entry('그림/새 사진.png')]);
    click(button('첨부 이동·링크 갱신')!);
    await settle();
    expect(CoreApi.renameAttachmentWithLinks).toHaveBeenCalledWith('그림/사진.png', '그림/새 사진.png');
    expect(rowOf('새 사진.png').getAttribute('aria-expanded')).toBe('true');
    expect(nameField().value).toBe('새 사진.png');
    expect(button('첨부 이동·링크 갱신')).toBeUndefined();
    expect(text()).toContain('첨부 작업을 진행하지 못했습니다: 링크 1개는 새 이름을 링크로 적을 수 없어 그대로 두었습니다: b.md');
    expect(recentMoveFolders('/v')[0]).toBe('그림');
  });

  it('an attachment dropped on another folder in the explorer is selected there with its preview', async () => {
    const previewing = vi.spyOn(CoreApi, 'previewAttachmentMove').mockResolvedValue(preview(1, [['노트/a.md', 1]]));
    await show();
    act(() => s().setAttachmentMoveRequest({ from: '그림/보고서.pdf', toDir: '보관' }));
    await settle();
    expect(s().attachmentMoveRequest).toBeNull();
    expect(rowOf('보고서.pdf').getAttribute('aria-expanded')).toBe('true');
    expect(folderList().value).toBe('보관');
    expect(previewing).toHaveBeenCalledWith('그림/보고서.pdf', '보관/보고서.pdf');
    expect(text()).toContain('수정할 링크 1개 · 노트 1개');
  });

  it('a refused preview shows in the error line', async () => {
    vi.spyOn(CoreApi, 'previewAttachmentMove').mockRejectedValue('같은 이름의 노트가 이미 있습니다: 그림/보고서.pdf');
    await show();
    click(rowOf('사진.png'));
    type(nameField(), '보고서.pdf');
    await act(async () => {
      previewButton().form!.requestSubmit();
    });
    await settle();
    expect(text()).toContain('첨부 작업을 진행하지 못했습니다: 같은 이름의 노트가 이미 있습니다: 그림/보고서.pdf');
  });

  it('cancelling the trash dialog reads the list again and clears the selection', async () => {
    vi.spyOn(CoreApi, 'previewAttachmentTrash').mockResolvedValue(preview(0, []));
    await show();
    click(rowOf('사진.png'));
    click(button('휴지통으로…')!);
    await settle();
    expect(document.querySelector('[role="dialog"]')!.getAttribute('aria-label')).toBe('첨부 파일을 휴지통으로 보내기');
    click(button('취소')!);
    await settle();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(CoreApi.listAttachments).toHaveBeenCalledTimes(2);
    expect(rowOf('사진.png').getAttribute('aria-expanded')).toBe('false');
    expect(panel()).not.toBeNull();
  });
});
