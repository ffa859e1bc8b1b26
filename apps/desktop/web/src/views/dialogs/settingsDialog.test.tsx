import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { appStore } from '../../app/store';
import { freshPage, listing } from '../../app/testing/core';
import type { SettingsView, VaultSettings } from '../../app/types';
import { click, mouseDown, press, render, settle, unmountAll } from '../testing';
import { SettingsTexts, VaultSettingsDialog } from './settingsDialog';

const s = () => appStore.getState();

const own: VaultSettings = { attachmentFolder: './', newNote: { kind: 'current' }, templateFolder: null, trash: 'vault' };
const noSpaces = { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null };

function view(extra: Partial<SettingsView> = {}): SettingsView {
  return { source: 'mirefolio', settings: own, spaces: noSpaces, savedCopy: null, base: 'b1', ...extra };
}

// The settings file as the core holds it: each save bumps the base and the next read answers it.
let stored: SettingsView;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing([], { folders: ['그림', '서식', '일지'] }));
  stored = view();
  s().setVaultSettings(stored);
  vi.spyOn(CoreApi, 'vaultSettings').mockImplementation(async () => stored);
  vi.spyOn(CoreApi, 'saveVaultSettings').mockImplementation(async (settings) => {
    stored = { ...stored, settings, base: 'b2' };
    return null;
  });
  vi.spyOn(CoreApi, 'saveNoteSpaces').mockImplementation(async (spaces) => {
    stored = { ...stored, spaces, base: 'b2' };
    return null;
  });
  onClose = vi.fn<() => void>(() => s().setVaultSettingsOpen(false));
});

afterEach(unmountAll);

function select(label: string): HTMLSelectElement {
  const found = document.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`);
  if (found === null) throw new Error(`no chooser ${label}`);
  return found;
}

function choose(label: string, value: string): void {
  act(() => {
    const element = select(label);
    element.value = value;
    element.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

const options = (label: string) => [...select(label).options].map((option) => [option.value, option.textContent]);
const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const errorLine = () => document.querySelector('[role="alert"]')?.textContent ?? null;

describe('the settings of a vault of its own', () => {
  it('saves the changed draft with the base it read and closes', async () => {
    const shown = render(<VaultSettingsDialog onClose={onClose} />);
    expect(shown.byText('서재 설정').tagName).toBe('H2');
    expect(shown.byText(SettingsTexts.own)).toBeTruthy();
    choose('첨부 폴더', '그림');
    choose('휴지통', 'system');
    click(button('저장')!);
    await settle();
    expect(CoreApi.saveVaultSettings).toHaveBeenCalledWith(
      { attachmentFolder: '그림', newNote: { kind: 'current' }, templateFolder: null, trash: 'system' },
      'b1',
    );
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(s().vaultSettings?.base).toBe('b2');
  });

  it('offers a value that is no folder after the extra choices and before the folders, and sends it unchanged', async () => {
    stored = view({ settings: { ...own, attachmentFolder: './img', templateFolder: '옛 서식' } });
    s().setVaultSettings(stored);
    render(<VaultSettingsDialog onClose={onClose} />);
    expect(options('첨부 폴더')).toEqual([
      ['./', '노트와 같은 폴더'],
      ['/', '서재 맨 위'],
      ['./img', './img (없는 폴더)'],
      ['그림', '그림'],
      ['서식', '서식'],
      ['일지', '일지'],
    ]);
    expect(options('서식 폴더').slice(0, 2)).toEqual([
      ['', '없음 (빈 노트만)'],
      ['옛 서식', '옛 서식 (없는 폴더)'],
    ]);
    choose('첨부 폴더', '/');
    click(button('저장')!);
    await settle();
    expect(vi.mocked(CoreApi.saveVaultSettings).mock.calls[0]?.[0]).toMatchObject({ templateFolder: '옛 서식' });
  });

  it('a fixed new-note folder starts at the first folder, or at the vault top without folders; "없음" is no template', async () => {
    render(<VaultSettingsDialog onClose={onClose} />);
    choose('새 노트 위치', 'folder');
    expect(select('새 노트 폴더').value).toBe('그림');
    choose('새 노트 폴더', '일지');
    choose('새 노트 위치', 'root');
    expect(document.querySelector('select[aria-label="새 노트 폴더"]')).toBeNull();
    choose('새 노트 위치', 'folder');
    expect(select('새 노트 폴더').value).toBe('일지');
    choose('서식 폴더', '서식');
    choose('서식 폴더', '');
    click(button('저장')!);
    await settle();
    expect(vi.mocked(CoreApi.saveVaultSettings).mock.calls[0]?.[0]).toMatchObject({
      newNote: { kind: 'folder', folder: '일지' },
      templateFolder: null,
    });

    unmountAll();
    act(() => s().setListing(listing([])));
    render(<VaultSettingsDialog onClose={onClose} />);
    choose('새 노트 위치', 'folder');
    expect(select('새 노트 폴더').value).toBe('');
  });

  it('a refused save stays open with the core’s text and the settings as they now are', async () => {
    vi.mocked(CoreApi.saveVaultSettings).mockImplementation(async () => {
      stored = view({ settings: { ...own, trash: 'system' }, base: 'b9' });
      throw '다른 곳에서 설정이 바뀌었습니다. 설정을 다시 열어 확인해 주세요';
    });
    render(<VaultSettingsDialog onClose={onClose} />);
    choose('첨부 폴더', '그림');
    click(button('저장')!);
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect(errorLine()).toBe('저장하지 못했습니다: 다른 곳에서 설정이 바뀌었습니다. 설정을 다시 열어 확인해 주세요');
    expect(select('첨부 폴더').value).toBe('./');
    expect(select('휴지통').value).toBe('system');
  });
});

describe('the settings of an Obsidian vault', () => {
  const obsidian: VaultSettings = { attachmentFolder: '/', newNote: { kind: 'root' }, templateFolder: null, trash: 'system' };

  it.each<[string, VaultSettings | null, string, boolean]>([
    ['without a copy', null, SettingsTexts.noCopy, true],
    ['with the same copy', obsidian, SettingsTexts.sameCopy, false],
    ['with another copy', own, SettingsTexts.otherCopy, true],
  ])('shows the settings read-only, %s', (_what, savedCopy, sentence, offered) => {
    s().setVaultSettings(view({ source: 'obsidian', settings: obsidian, savedCopy }));
    const shown = render(<VaultSettingsDialog onClose={onClose} />);
    expect(shown.byText(SettingsTexts.obsidian)).toBeTruthy();
    expect([...document.querySelectorAll('dt, dd')].map((cell) => cell.textContent)).toEqual([
      '새 노트 위치', '서재 맨 위', '서식 폴더', '없음', '첨부 폴더', '서재 맨 위', '휴지통', '이 PC의 휴지통',
    ]);
    expect(shown.byText(sentence)).toBeTruthy();
    expect(button('orvane 설정으로도 저장') !== undefined).toBe(offered);
    expect(document.querySelector('select[aria-label="첨부 폴더"]')).toBeNull();
    expect(button('저장')).toBeUndefined();
    expect(button('닫기')).toBeDefined();
  });

  it('keeps the copy and stays open, then says the copy is the same', async () => {
    stored = view({ source: 'obsidian', settings: obsidian, savedCopy: null });
    s().setVaultSettings(stored);
    vi.spyOn(CoreApi, 'saveSettingsCopy').mockImplementation(async () => {
      stored = { ...stored, savedCopy: obsidian, base: 'b2' };
      return null;
    });
    const shown = render(<VaultSettingsDialog onClose={onClose} />);
    click(button('orvane 설정으로도 저장')!);
    await settle();
    expect(CoreApi.saveSettingsCopy).toHaveBeenCalledWith('b1');
    expect(onClose).not.toHaveBeenCalled();
    expect(shown.byText(SettingsTexts.sameCopy)).toBeTruthy();
    expect(button('orvane 설정으로도 저장')).toBeUndefined();
  });
});

describe('the note spaces', () => {
  it('can be saved only once a folder differs, say so, and forget it at the next change', async () => {
    render(<VaultSettingsDialog onClose={onClose} />);
    const save = () => button('수첩·자료·생각 구분 저장')!;
    expect(options('Inbox 폴더')[0]).toEqual(['', '정하지 않음']);
    expect(save().disabled).toBe(true);
    choose('Inbox 폴더', '일지');
    expect(save().disabled).toBe(false);
    click(save());
    await settle();
    expect(CoreApi.saveNoteSpaces).toHaveBeenCalledWith({ ...noSpaces, inboxFolder: '일지' }, 'b1');
    expect(document.body.textContent).toContain('저장했습니다');
    expect(save().disabled).toBe(true);
    choose('수첩 폴더', '그림');
    expect(document.body.textContent).not.toContain('저장했습니다');
    choose('수첩 폴더', '');
    expect(save().disabled).toBe(true);
  });

  it('saving them reloads the settings, which resets an unsaved change of the main form', async () => {
    render(<VaultSettingsDialog onClose={onClose} />);
    choose('첨부 폴더', '그림');
    choose('Slip Box 폴더', '서식');
    click(button('수첩·자료·생각 구분 저장')!);
    await settle();
    expect(select('첨부 폴더').value).toBe('./');
    expect(select('Slip Box 폴더').value).toBe('서식');
  });

  it('a refused save shows its message in the dialog’s error line', async () => {
    vi.mocked(CoreApi.saveNoteSpaces).mockRejectedValue('쓸 수 없는 폴더입니다');
    render(<VaultSettingsDialog onClose={onClose} />);
    choose('Inbox 폴더', '일지');
    click(button('수첩·자료·생각 구분 저장')!);
    await settle();
    expect(errorLine()).toBe('저장하지 못했습니다: 쓸 수 없는 폴더입니다');
    expect(document.body.textContent).not.toContain('저장했습니다');
  });
});

describe('closing the settings', () => {
  it.each<[string, () => void]>([
    ['Escape anywhere', () => press(window, 'Escape')],
    ['a press on the backdrop', () => mouseDown(document.querySelector('.bg-mf-overlay')!)],
    ['취소', () => click(button('취소')!)],
  ])('%s closes them', (_what, act) => {
    render(<VaultSettingsDialog onClose={onClose} />);
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a press inside the dialog does not close it; without settings nothing shows, but Escape closes', () => {
    render(<VaultSettingsDialog onClose={onClose} />);
    mouseDown(document.querySelector('[role="dialog"]')!);
    expect(onClose).not.toHaveBeenCalled();
    unmountAll();
    s().setVaultSettings(null);
    render(<VaultSettingsDialog onClose={onClose} />);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    press(window, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('the attachment clean-up closes the settings and opens the clean-up', () => {
    s().setVaultSettingsOpen(true);
    render(<VaultSettingsDialog onClose={onClose} />);
    click(button('링크 안 된 첨부 찾기…')!);
    expect(s().vaultSettingsOpen).toBe(false);
    expect(s().unlinkedAttachmentsOpen).toBe(true);
  });
});
