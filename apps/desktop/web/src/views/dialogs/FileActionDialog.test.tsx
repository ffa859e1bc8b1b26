import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import * as fileActions from '../../app/fileActions';
import type { FileAction } from '../../app/fileActions';
import { appStore } from '../../app/store';
import { fakeEditor, freshPage, listing, settingsView } from '../../app/testing/core';
import type { LinkUpdatePreview } from '../../app/types';
import { click, render, settle, type, unmountAll } from '../testing';
import { FileActionDialog } from './FileActionDialog';

const s = () => appStore.getState();

const settings = settingsView;

const twoLinks: LinkUpdatePreview = {
  items: [
    { path: '가.md', links: 1 },
    { path: '나.md', links: 1 },
  ],
  links: 2,
  unchanged_links: 0,
  image_links: 0,
  kept_images: 0,
  own_links: 0,
};

function open(action: FileAction) {
  const onClose = vi.fn();
  const view = render(<FileActionDialog action={action} onClose={onClose} />);
  const form = view.container.querySelector('form')!;
  return {
    onClose,
    form,
    text: () => form.textContent ?? '',
    name: () => form.querySelector<HTMLInputElement>('input[aria-label="이름"]')!,
    submit: () => form.querySelector<HTMLButtonElement>('button[type="submit"]')!,
    selects: () => [...form.querySelectorAll('select')],
    error: () => form.querySelector('[role="alert"]')?.textContent ?? null,
    button: (label: string) => [...form.querySelectorAll('button')].find((b) => b.textContent === label)!,
  };
}

function choose(select: HTMLSelectElement, value: string): void {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['대상.md', '가.md', '나.md', 'd/c.md'], { folders: ['d', 'd/e', 'x'] }));
  s().setVaultSettings(settings());
  fakeEditor('');
  vi.spyOn(CoreApi, 'incomingLinks').mockResolvedValue({ notes: 0, links: 0 });
});

afterEach(unmountAll);

describe('a link-aware rename', () => {
  it('previews first, then renames; typing a new name brings the preview button back', async () => {
    const previewCall = vi.spyOn(CoreApi, 'previewDocumentLinkUpdates').mockResolvedValue(twoLinks);
    const rename = vi.spyOn(fileActions, 'renameNote').mockResolvedValue({ ok: true, links: 2 });
    const d = open({ kind: 'rename', path: 'd/대상.md' });
    expect(d.name().value).toBe('대상');
    expect([d.name().selectionStart, d.name().selectionEnd]).toEqual([0, 2]);
    expect(d.text()).toContain('d/대상.md');
    expect(d.submit().textContent).toBe('링크 미리보기');
    type(d.name(), '새 이름');
    click(d.submit());
    await settle();
    expect(previewCall).toHaveBeenCalledWith('d/대상.md', 'd', '새 이름');
    expect(d.text()).toContain('다른 노트의 위키링크 2개를 고칩니다.');
    expect(d.submit().textContent).toBe('링크 갱신 후 변경');
    type(d.name(), '또 다른 이름');
    expect(d.submit().textContent).toBe('링크 미리보기');
    expect(d.text()).not.toContain('고칩니다');
    click(d.submit());
    await settle();
    click(d.submit());
    await settle();
    expect(rename).toHaveBeenCalledWith('d/대상.md', 'd', '또 다른 이름');
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it('a name the core refuses shows its text and keeps the dialog', async () => {
    vi.spyOn(CoreApi, 'previewDocumentLinkUpdates').mockRejectedValue('Windows가 예약한 이름이라 쓸 수 없습니다: con');
    const d = open({ kind: 'rename', path: '대상.md' });
    type(d.name(), 'con');
    click(d.submit());
    await settle();
    expect(d.error()).toBe('Windows가 예약한 이름이라 쓸 수 없습니다: con');
    expect(d.submit().textContent).toBe('링크 미리보기');
    expect(d.onClose).not.toHaveBeenCalled();
  });

  it('a failed rename after the preview keeps the preview and shows the message', async () => {
    vi.spyOn(CoreApi, 'previewDocumentLinkUpdates').mockResolvedValue(twoLinks);
    vi.spyOn(fileActions, 'renameNote').mockResolvedValue({ ok: false, message: '문서를 저장하지 못해 바꾸지 않았습니다.' });
    const d = open({ kind: 'rename', path: '대상.md' });
    click(d.submit());
    await settle();
    click(d.submit());
    await settle();
    expect(d.error()).toBe('문서를 저장하지 못해 바꾸지 않았습니다.');
    expect(d.text()).toContain('다른 노트의 위키링크 2개를 고칩니다.');
    expect(d.onClose).not.toHaveBeenCalled();
  });
});

describe('moves', () => {
  it('cannot move to the own folder; remembers the destination after a move', async () => {
    vi.spyOn(CoreApi, 'previewDocumentLinkUpdates').mockResolvedValue(twoLinks);
    const rename = vi.spyOn(fileActions, 'renameNote').mockResolvedValue({ ok: true, links: 0 });
    const d = open({ kind: 'move', path: 'd/c.md' });
    const [folder] = d.selects();
    expect([...folder!.options].map((option) => option.textContent)).toEqual(['(맨 위)', 'd', 'd/e', 'x']);
    expect(d.submit().disabled).toBe(true);
    choose(folder!, 'x');
    expect(d.submit().disabled).toBe(false);
    click(d.submit());
    await settle();
    click(d.submit());
    await settle();
    expect(rename).toHaveBeenCalledWith('d/c.md', 'x', 'c');
    expect(JSON.parse(localStorage.getItem('mirefolio.recentMoveFolders:/v')!)).toEqual(['x']);
  });

  it('offers recent folders as a group and as buttons; choosing one drops the preview', async () => {
    localStorage.setItem('mirefolio.recentMoveFolders:/v', JSON.stringify(['x', 'd/e', 'gone']));
    vi.spyOn(CoreApi, 'previewFolderLinkUpdates').mockResolvedValue(twoLinks);
    const d = open({ kind: 'moveFolder', path: 'd/e', toDir: '' });
    const groups = [...d.selects()[0]!.querySelectorAll('optgroup')].map((group) => group.label);
    expect(groups).toEqual(['최근 옮긴 폴더', '모든 폴더']);
    // The folder itself is no destination, nor what is gone.
    expect(d.button('d/e')).toBeUndefined();
    click(d.submit());
    await settle();
    expect(d.submit().textContent).toBe('링크 갱신 후 변경');
    click(d.button('x'));
    expect(d.button('x').className).toContain('bg-mf-selection');
    expect(d.submit().textContent).toBe('링크 미리보기');
  });

  it('several items from different folders list themselves and may go to the top', async () => {
    const many = vi.spyOn(CoreApi, 'previewManyLinkUpdates').mockResolvedValue({ ...twoLinks, items: [], links: 0 });
    const d = open({ kind: 'moveMany', paths: ['d/c.md', 'x', '가.md'] });
    expect(d.text()).toContain('3개');
    expect(d.text()).toContain('x/');
    expect(d.submit().disabled).toBe(false);
    click(d.submit());
    await settle();
    expect(many).toHaveBeenCalledWith(['d/c.md', 'x', '가.md'], '');
    expect(d.text()).toContain('옮기는 노트들를 가리키는 위키링크가 없습니다.');
  });
});

describe('new notes', () => {
  it('offers the templates in two groups and creates from the chosen one, remembering it', async () => {
    s().setVaultSettings(settings({ templateFolder: '틀' }));
    localStorage.setItem('mirefolio.recentTemplates:/v', JSON.stringify(['틀/회의.md']));
    vi.spyOn(CoreApi, 'noteTemplates').mockResolvedValue([
      { path: '틀/일기.md', name: '일기', text: '# {{title}}\n' },
      { path: '틀/회의.md', name: '회의', text: '## {{title}}\n{{cursor}}' },
    ]);
    const create = vi.spyOn(fileActions, 'createNote').mockResolvedValue({ ok: true });
    const d = open({ kind: 'new', dir: 'd' });
    await settle();
    const [templates, folder] = d.selects();
    expect([...templates!.querySelectorAll('optgroup')].map((g) => [g.label, g.textContent])).toEqual([
      ['최근 사용', '회의'],
      ['틀', '일기'],
    ]);
    expect(folder!.value).toBe('d');
    type(d.name(), '주간 회의');
    choose(templates!, '틀/회의.md');
    click(d.submit());
    await settle();
    expect(create).toHaveBeenCalledWith('d', '주간 회의', { text: '## 주간 회의\n', cursor: 9 });
    expect(JSON.parse(localStorage.getItem('mirefolio.recentTemplates:/v')!)).toEqual(['틀/회의.md']);
    expect(d.onClose).toHaveBeenCalled();
  });

  it('templates that fail to load leave the blank note', async () => {
    s().setVaultSettings(settings({ templateFolder: '틀' }));
    vi.spyOn(CoreApi, 'noteTemplates').mockRejectedValue('폴더를 읽지 못했습니다');
    const create = vi.spyOn(fileActions, 'createNote').mockResolvedValue({ ok: true });
    const d = open({ kind: 'new', dir: '' });
    await settle();
    expect(d.text()).toContain('사용자 템플릿을 불러오지 못했습니다.');
    click(d.submit());
    await settle();
    expect(create).toHaveBeenCalledWith('', '제목 없음', null);
  });

  it('a new note from a source links to it (by its path when the target cannot be had) and shows it beside', async () => {
    vi.spyOn(CoreApi, 'wikilinkTarget').mockRejectedValue('실패');
    const create = vi.spyOn(fileActions, 'createNote').mockResolvedValue({ ok: true });
    const d = open({ kind: 'new', dir: '', source: '자료/원문.md' });
    expect(d.text()).toContain('출처: 원문 (새 노트에 링크가 들어갑니다)');
    click(d.submit());
    await settle();
    expect(create).toHaveBeenCalledWith('', '제목 없음', { text: '출처: [[자료/원문]]\n\n', cursor: 15 });
    expect(s().referenceTabs).toEqual(['자료/원문.md']);
  });
});

describe('trash', () => {
  it('tells where it goes and what links break, then trashes', async () => {
    vi.mocked(CoreApi.incomingLinks).mockResolvedValue({ notes: 2, links: 3 });
    const trash = vi.spyOn(fileActions, 'trashNote').mockResolvedValue({ ok: true });
    const d = open({ kind: 'trash', path: '대상.md' });
    expect(document.activeElement).toBe(d.submit());
    await settle();
    expect(d.text()).toContain('이 노트를 휴지통으로 보냅니다. 이 PC의 Windows 휴지통에서 되살릴 수 있습니다.');
    expect(d.text()).toContain('다른 노트 2개에서 위키링크 3개가 가리키고 있습니다. 지워도 링크는 고치지 않으므로 끊길 수 있습니다.');
    click(d.submit());
    await settle();
    expect(trash).toHaveBeenCalledWith('대상.md');
  });

  it('several items: the count and the vault trash', () => {
    s().setVaultSettings(settings({ trash: 'vault' }));
    const d = open({ kind: 'trashMany', paths: ['가.md', 'x'] });
    expect(d.text()).toContain(
      '고른 2개를 휴지통으로 보냅니다 (폴더는 안의 것 전부). 서재 안 .trash 폴더에서 되살릴 수 있습니다 (다른 기기에서도). 이것들을 가리키는 링크는 고치지 않으므로 끊길 수 있습니다.',
    );
  });
});

describe('closing', () => {
  it('a press on the backdrop and "취소" close it', () => {
    const d = open({ kind: 'newFolder', dir: '' });
    click(d.button('취소'));
    act(() => {
      d.form.parentElement!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(d.onClose).toHaveBeenCalledTimes(2);
  });
});
