import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  attachmentLinkText,
  copyAttachmentLink,
  forgetCopiedLink,
  rewriteCopiedLink,
  storeAttachmentFor,
} from './attachments';
import { CoreApi } from './core';
import { appStore } from './store';
import { doc, fakeClipboard, freshPage } from './testing/core';

const s = () => appStore.getState();
let clipboard: string[] = [];

// The core's answer: the path relative to the note's folder.
function relative(note: string, path: string): string {
  const from = note.split('/').slice(0, -1);
  const to = path.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common += 1;
  return [...from.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

beforeEach(() => {
  freshPage();
  forgetCopiedLink();
  clipboard = fakeClipboard();
  vi.spyOn(CoreApi, 'attachmentLink').mockImplementation(async (note, path) => relative(note, path));
});
afterEach(() => vi.restoreAllMocks());

describe('storing a pasted or dropped file', () => {
  it('sends the bytes with the note, the name and the type, and answers the link', async () => {
    s().setDoc(doc('d/a.md'));
    const save = vi.spyOn(CoreApi, 'saveAttachment').mockResolvedValue({ path: 'd/image-1.png', link: 'image-1.png' });
    expect(await storeAttachmentFor('d/a.md')(new File(['PNG'], 'image.png', { type: 'image/png' }))).toBe('image-1.png');
    const [note, name, mime, bytes] = save.mock.calls[0]!;
    expect([note, name, mime]).toEqual(['d/a.md', 'image.png', 'image/png']);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(bytes as Uint8Array)).toBe('PNG');
  });

  it('answers null once another note is open, and reports a failure with the name or "그림"', async () => {
    vi.spyOn(CoreApi, 'saveAttachment').mockResolvedValueOnce({ path: 'p.png', link: 'p.png' });
    s().setDoc(doc('b.md'));
    expect(await storeAttachmentFor('a.md')(new File(['x'], 'p.png'))).toBeNull();
    vi.spyOn(CoreApi, 'saveAttachment').mockRejectedValue('잘못된 경로: 파일 내용이 비어 있습니다');
    expect(await storeAttachmentFor('b.md')(new File([], ''))).toBeNull();
    expect(s().problem).toEqual({ kind: 'failed', message: '첨부하지 못했습니다 (그림): 잘못된 경로: 파일 내용이 비어 있습니다' });
    await storeAttachmentFor('b.md')(new File([], 'a.pdf'));
    expect(s().problem).toEqual({ kind: 'failed', message: '첨부하지 못했습니다 (a.pdf): 잘못된 경로: 파일 내용이 비어 있습니다' });
  });
});

describe('attachment links', () => {
  it.each([
    ['an image relative to the open note', 'notes/a.md', '그림/사진.png', '![사진](<../그림/사진.png>)'],
    ['a file beside the note', 'notes/a.md', 'notes/보고서.pdf', '[보고서.pdf](<보고서.pdf>)'],
    ['without a note, from the vault\'s top', null, '그림/사진.png', '![사진](<그림/사진.png>)'],
  ])('%s', async (_name, note, path, expected) => {
    expect(await attachmentLinkText(note, path)).toBe(expected);
  });

  it('a copied link pasted into a note in another folder is rebuilt relative to it; other texts are left alone', async () => {
    s().setDoc(doc('가/a.md'));
    expect(await copyAttachmentLink('그림/사진.png')).toBe(true);
    expect(clipboard).toEqual(['![사진](<../그림/사진.png>)']);
    expect(await rewriteCopiedLink('나/다/b.md')('![사진](<../그림/사진.png>)')).toBe('![사진](<../../그림/사진.png>)');
    expect(rewriteCopiedLink('나/b.md')('다른 글')).toBeNull();
    vi.mocked(CoreApi.attachmentLink).mockRejectedValueOnce('잘못된 경로');
    expect(await rewriteCopiedLink('나/b.md')('![사진](<../그림/사진.png>)')).toBe('![사진](<../그림/사진.png>)');
  });

  it('a failed copy is reported and remembers nothing', async () => {
    vi.mocked(navigator.clipboard.writeText).mockRejectedValueOnce(new Error('거부'));
    expect(await copyAttachmentLink('p.png')).toBe(false);
    expect(s().problem).toEqual({ kind: 'failed', message: '링크를 복사하지 못했습니다: Error: 거부' });
    expect(rewriteCopiedLink('a.md')('![p](<p.png>)')).toBeNull();
  });
});
