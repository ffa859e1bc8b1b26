import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { CoreApi } from './core';
import { connectFileWindow } from './fileWindow';
import { PrefKeys, writePref } from './preferences';
import { appStore } from './store';
import { freshPage, listing } from './testing/core';
import type { SettingsView } from './types';
import { click, mouseDown, render, settle, unmountAll } from '../views/testing';

const settings: SettingsView = {
  source: 'mirefolio',
  settings: { attachmentFolder: './', newNote: { kind: 'current' }, templateFolder: null, trash: 'vault' },
  spaces: { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null },
  savedCopy: null,
  base: null,
};

beforeEach(() => {
  freshPage();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('null')));
  vi.spyOn(CoreApi, 'vaultSettings').mockResolvedValue(settings);
  vi.spyOn(CoreApi, 'backlinks').mockResolvedValue([]);
  vi.spyOn(CoreApi, 'outgoingLinks').mockResolvedValue([]);
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1200 });
});

afterEach(() => {
  unmountAll();
  vi.unstubAllGlobals();
  delete window.__mirefolioWindow;
});

const vaultButton = () => document.querySelector<HTMLElement>('[data-mf-vault-button]');

describe('the vault window', () => {
  it('shows the start screen when no vault was open last', async () => {
    const open = vi.spyOn(CoreApi, 'openVault');
    render(<App />);
    await settle();
    expect(open).not.toHaveBeenCalled();
    expect(vaultButton()?.textContent).toBe('서재 없음▾');
    expect(vaultButton()?.title).toBe('서재·파일 열기');
    expect(document.querySelector('h1')?.textContent).toBe('어떻게 시작할까요?');
    expect(document.querySelector('[data-mf-status-bar]')).not.toBeNull();
  });

  it('reopens the last vault, showing “loading” meanwhile, and names it in the vault button', async () => {
    writePref(PrefKeys.lastVault, '/home/u/내 서재');
    let answer: (value: ReturnType<typeof listing>) => void = () => undefined;
    vi.spyOn(CoreApi, 'openVault').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<App />);
    await settle();
    expect(vaultButton()?.textContent).toBe('서재 여는 중…▾');
    expect(document.querySelector('[role="status"]')?.textContent).toBe('서재 여는 중…');
    answer(listing(['a.md']));
    await settle();
    expect(vaultButton()?.textContent).toBe('내 서재▾');
    expect(vaultButton()?.title).toBe('/home/u/내 서재 (누르면 다른 서재·파일 열기)');
    expect(document.querySelector('h1')).toBeNull();
    expect(document.querySelector('[data-mf-editor-column]')).not.toBeNull();
  });

  it('offers the missing vault again on the start screen', async () => {
    writePref(PrefKeys.lastVault, '/gone');
    const open = vi.spyOn(CoreApi, 'openVault').mockRejectedValue('파일이 없다: ');
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    render(<App />);
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toContain('/gone');
    expect(appStore.getState().problem).toBeNull();
    const retry = [...document.querySelectorAll('button')].find((b) => b.textContent === '다시 찾기')!;
    click(retry);
    await settle();
    expect(open).toHaveBeenCalledTimes(2);
  });

  it('opens the vault menu below the vault button and the new-vault dialog from it', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue(null);
    render(<App />);
    await settle();
    click(vaultButton()!);
    const entries = [...document.querySelectorAll('[role="menuitem"]')].map((entry) => entry.textContent);
    expect(entries).toEqual(['다른 서재 폴더 열기…', '새 서재 만들기…', '둘러보기 서재 만들기…', '서재 밖 파일 열기…']);
    expect(vaultButton()?.getAttribute('aria-expanded')).toBe('true');
    // A second press on the button closes the menu; a third opens it again.
    mouseDown(vaultButton()!);
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    act(() => vaultButton()!.click());
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(vaultButton()?.getAttribute('aria-expanded')).toBe('false');
    click(vaultButton()!);
    click(document.querySelectorAll('[role="menuitem"]')[2]!);
    await settle();
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('둘러보기 서재 만들기');
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });

  it('hides the explorer in focus mode and when the window is too narrow', async () => {
    render(<App />);
    await settle();
    expect(document.querySelector('[data-mf-explorer]')).not.toBeNull();
    act(() => appStore.getState().toggleFocusMode());
    expect(document.querySelector('[data-mf-explorer]')).toBeNull();
    act(() => appStore.getState().toggleFocusMode());
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 470 });
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(document.querySelector('[data-mf-explorer]')).toBeNull();
  });

  it('lays out for the wanted columns while the hidden window has no size yet, and sizes the reference view then', async () => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 0 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 0 });
    appStore.setState({ splitViewOpen: true });
    vi.spyOn(CoreApi, 'openVault').mockResolvedValue(listing());
    render(<App />);
    act(() => appStore.getState().setVault('/v', listing()));
    await settle();
    expect(document.querySelector('[data-mf-explorer]')).not.toBeNull();
    expect(document.querySelector<HTMLElement>('[data-mf-reference]')?.style.width).toBe('0px');
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1000 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 800 });
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(document.querySelector<HTMLElement>('[data-mf-reference]')?.style.width).toBe('320px');
  });

  it('uses the stored explorer width and the side panel’s place only with a vault', async () => {
    writePref(PrefKeys.explorerWidth, '300');
    writePref(PrefKeys.sidePanelOpen, '1');
    appStore.setState({ sidePanelOpen: true });
    render(<App />);
    await settle();
    expect(document.querySelector<HTMLElement>('[data-mf-explorer]')?.style.flex).toBe('0 3 300px');
    expect(document.querySelector('[data-side-panel]')).toBeNull();
    act(() => appStore.getState().setVault('/v', listing()));
    expect(document.querySelector('[data-side-panel]')).not.toBeNull();
  });

  it('shows the editor pane’s file action for the open note, and clears it on closing', async () => {
    render(<App />);
    await settle();
    act(() => {
      appStore.getState().setVault('/v', listing(['d/a.md'], { folders: ['d'] }));
      appStore.getState().setNoteAction({ kind: 'move', path: 'd/a.md' });
    });
    // Only with a note open.
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    act(() => appStore.getState().setDoc({ path: 'd/a.md', text: '', readOnly: null }));
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('다른 폴더로 옮기기');
    click([...document.querySelectorAll('[role="dialog"] button')].find((button) => button.textContent === '취소')!);
    expect(appStore.getState().noteAction).toBeNull();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe('the settings dialog', () => {
  it('stands over the vault window while the store asks for it, and closes through the store', async () => {
    render(<App />);
    act(() => {
      appStore.getState().setVault('/v', listing());
      appStore.getState().setVaultSettings(settings);
      appStore.getState().setVaultSettingsOpen(true);
    });
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('서재 설정');
    click([...document.querySelectorAll('button')].find((b) => b.textContent === '취소')!);
    expect(appStore.getState().vaultSettingsOpen).toBe(false);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe('the note history', () => {
  it('opens from the note’s tools, starts afresh for another note and closes through the store', async () => {
    const history = vi.spyOn(CoreApi, 'history').mockResolvedValue([]);
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
    render(<App />);
    act(() => {
      appStore.getState().setVault('/v', listing(['a.md', 'b.md']));
      appStore.getState().setDoc({ path: 'a.md', text: 'a', readOnly: null });
    });
    const button = await vi.waitFor(
      () => {
        const found = document.querySelector('button[aria-label="이전 판"]');
        if (found === null) throw new Error('the editor pane is still loading');
        return found;
      },
      { timeout: 10_000 },
    );
    click(button);
    await settle();
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('이전 판');
    expect(history).toHaveBeenCalledTimes(1);
    act(() => appStore.getState().setDoc({ path: 'b.md', text: 'b', readOnly: null }));
    await settle();
    expect(history).toHaveBeenCalledTimes(2);
    click([...document.querySelectorAll('button')].find((b) => b.textContent === '닫기')!);
    expect(appStore.getState().noteHistoryOpen).toBe(false);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe('a file window', () => {
  it('never shows the explorer, the start screen or the side panel, and loads its tabs', async () => {
    window.__mirefolioWindow = { label: 'file-1' };
    connectFileWindow();
    writePref(PrefKeys.lastVault, '/v');
    writePref(PrefKeys.sidePanelOpen, '1');
    const open = vi.spyOn(CoreApi, 'openVault');
    vi.spyOn(CoreApi, 'singleFileDoc').mockResolvedValue({ path: 'b.md', text: 'b', readOnly: null });
    vi.spyOn(CoreApi, 'fileTabs').mockResolvedValue(['/tmp/a.md', '/tmp/b.md']);
    vi.spyOn(CoreApi, 'activeFileTab').mockResolvedValue('/tmp/b.md');
    render(<App />);
    await settle();
    expect(open).not.toHaveBeenCalled();
    expect(document.querySelector('[data-mf-explorer]')).toBeNull();
    expect(document.querySelector('h1')).toBeNull();
    expect(document.querySelector('[data-mf-editor-column]')).not.toBeNull();
    expect(appStore.getState().doc?.path).toBe('b.md');
    const tabs = [...document.querySelectorAll('[role="tab"]')];
    expect(tabs.map((tab) => [tab.textContent, tab.getAttribute('aria-selected')])).toEqual([
      ['a', 'false'],
      ['b', 'true'],
    ]);
    expect(document.querySelector('[aria-label="a 탭 닫기"]')).not.toBeNull();
    act(() => {
      appStore.getState().setDoc({ path: '/tmp/b.md', text: '', readOnly: null });
      appStore.getState().setNoteAction({ kind: 'rename', path: '/tmp/b.md' });
    });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it('the vault window never shows a tab strip', async () => {
    render(<App />);
    await settle();
    act(() => appStore.getState().setFileTabPaths(['/tmp/a.md']));
    expect(document.querySelector('[role="tablist"][aria-label="열린 파일"]')).toBeNull();
  });
});
