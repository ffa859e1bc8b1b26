import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { freshPage } from '../../app/testing/core';
import type { LinkUpdatePreview } from '../../app/types';
import { render, settle, unmountAll } from '../testing';
import {
  IncomingLinksNote,
  FolderInfoNote,
  LinkUpdatePreviewView,
  attachmentLinkFixText,
  incomingLinksWarning,
  wikilinkFixText,
} from './LinkNotes';
import { useAsyncValue } from './useAsyncValue';

function preview(fields: Partial<LinkUpdatePreview> = {}): LinkUpdatePreview {
  return { items: [], links: 0, unchanged_links: 0, image_links: 0, kept_images: 0, own_links: 0, ...fields };
}

/** The paragraphs and list rows shown, each with whether it is muted. */
function shown(container: HTMLElement): [string, boolean][] {
  return [...container.querySelectorAll('p, li')].map((el) => [el.textContent ?? '', el.closest('.text-mf-muted') !== null]);
}

beforeEach(freshPage);
afterEach(unmountAll);

describe('preview sentences', () => {
  it.each<[number, number, boolean, string]>([
    [2, 0, false, '다른 노트의 위키링크 2개를 고칩니다.'],
    [3, 3, false, '이 노트 안의 자기 링크 3개를 고칩니다.'],
    [3, 3, true, '옮기는 노트들 안의 링크 3개를 고칩니다.'],
    [5, 2, true, '다른 노트의 위키링크 3개, 옮기는 노트들 안의 링크 2개를 고칩니다.'],
  ])('wikilinks fixed %i, own %i, folder %s', (fixed, own, folder, text) => {
    expect(wikilinkFixText(fixed, own, folder)).toBe(text);
  });

  it.each<[number, number, string]>([
    [0, 2, '첨부 링크 2개는 옮긴 뒤에도 그대로 보여 고치지 않습니다.'],
    [3, 0, '첨부 링크 3개의 경로를 새 위치에 맞게 고칩니다.'],
    [1, 2, '첨부 링크 3개 중 1개는 새 위치에 맞게 경로를 고치고, 2개는 그대로 보여 둡니다.'],
  ])('attachment links rewritten %i, kept %i', (images, kept, text) => {
    expect(attachmentLinkFixText(images, kept)).toBe(text);
  });

  it('warns of breaking wikilinks only when there are some', () => {
    expect(incomingLinksWarning({ notes: 2, links: 0 }, '지워도')).toBeNull();
    expect(incomingLinksWarning({ notes: 2, links: 3 }, '지워도')).toBe(
      '다른 노트 2개에서 위키링크 3개가 가리키고 있습니다. 지워도 링크는 고치지 않으므로 끊길 수 있습니다.',
    );
  });
});

describe('LinkUpdatePreviewView', () => {
  it('with nothing pointing at the item: one muted paragraph, no list, no recovery line', () => {
    const { container } = render(<LinkUpdatePreviewView preview={preview()} folder={false} />);
    expect(shown(container)).toEqual([['이 노트를 가리키는 위키링크가 없습니다.', true]]);
  });

  it('two notes with a link each: the sentence, the notes with their counts and the recovery line', () => {
    const items = [
      { path: '가.md', links: 1 },
      { path: '폴더/나.md', links: 1 },
    ];
    const { container } = render(
      <LinkUpdatePreviewView preview={preview({ items, links: 2, unchanged_links: 1 })} folder={false} />,
    );
    expect(shown(container)).toEqual([
      ['다른 노트의 위키링크 2개를 고칩니다. 1개는 그대로 연결되어 둡니다.', false],
      ['가.md1개', true],
      ['폴더/나.md1개', true],
      ['각 수정 전 원문은 복구 지점에 보관합니다.', true],
    ]);
    expect(container.querySelector('[title="폴더/나.md"]')).not.toBeNull();
  });

  it('only attachment links: the muted wikilink paragraph, the attachment paragraph, list and recovery line', () => {
    const items = [{ path: '가.md', links: 1 }];
    const { container } = render(
      <LinkUpdatePreviewView preview={preview({ items, links: 1, image_links: 1, kept_images: 1 })} folder />,
    );
    expect(shown(container)).toEqual([
      ['옮기는 노트들를 가리키는 위키링크가 없습니다.', true],
      [
        '첨부 링크 2개 중 1개는 새 위치에 맞게 경로를 고치고, 1개는 그대로 보여 둡니다. 폴더 안의 첨부 파일은 폴더와 함께 옮겨지고, 밖의 파일은 그 자리에 있습니다.',
        false,
      ],
      ['가.md1개', true],
      ['각 수정 전 원문은 복구 지점에 보관합니다.', true],
    ]);
  });

  it('wikilinks that keep working are named as such and nothing is listed', () => {
    const { container } = render(<LinkUpdatePreviewView preview={preview({ unchanged_links: 2 })} folder={false} />);
    expect(shown(container)).toEqual([
      ['위키링크 2개가 가리키고 있지만, 지금 표기 그대로 옮긴 뒤에도 연결되어 고치지 않습니다.', true],
    ]);
  });
});

describe('link notes before a trash', () => {
  it('a note that other notes mention without wikilinks has none pointing at it', async () => {
    vi.spyOn(CoreApi, 'incomingLinks').mockResolvedValue({ notes: 3, links: 0 });
    const { container } = render(<IncomingLinksNote path="a.md" verb="지워도" />);
    expect(shown(container)[0]![0]).toContain('이 노트를 가리키는 링크를 세는 중…');
    await settle();
    expect(shown(container)).toEqual([['이 노트를 가리키는 위키링크가 없습니다.', true]]);
  });

  it('a folder tells its notes and the links into it; a failed count says so', async () => {
    vi.spyOn(CoreApi, 'folderInfo').mockResolvedValueOnce({ notes: 4, links: { notes: 1, links: 2 } });
    const { container } = render(<FolderInfoNote path="d" verb="지워도" />);
    await settle();
    expect(shown(container)).toEqual([
      [
        '안에 노트 4개가 있습니다. 다른 노트 1개에서 위키링크 2개가 가리키고 있습니다. 지워도 링크는 고치지 않으므로 끊길 수 있습니다.',
        false,
      ],
    ]);
    vi.mocked(CoreApi.folderInfo).mockRejectedValueOnce('Command folder_info not found');
    const failed = render(<FolderInfoNote path="e" verb="지워도" />);
    await settle();
    expect(shown(failed.container)).toEqual([['링크 수를 세지 못했습니다.', true]]);
  });

  it('a new key shows the loading state again and never the older answer', async () => {
    const answers = new Map<string, (value: string) => void>();
    function Probe({ id }: { id: string }) {
      const value = useAsyncValue(() => new Promise<string>((resolve) => answers.set(id, resolve)), id);
      return <p>{value === null ? 'loading' : value}</p>;
    }
    let rerender!: (id: string) => void;
    function Holder() {
      const [id, setId] = useState('a');
      rerender = setId;
      return <Probe id={id} />;
    }
    const { container } = render(<Holder />);
    await settle();
    act(() => rerender('b'));
    await settle();
    await act(async () => answers.get('a')!('answer of a'));
    expect(container.textContent).toBe('loading');
    await act(async () => answers.get('b')!('answer of b'));
    expect(container.textContent).toBe('answer of b');
  });
});
