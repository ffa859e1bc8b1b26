import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as annotations from './annotations';
import { CoreApi } from './core';
import * as documentQueue from './documentQueue';
import * as external from './external';
import * as print from './print';
import { EXTERNAL_CHECK_MS, LISTING_REFRESH_MS, installShortcuts, onVaultChanged, shortcutFor, wireNativeEvents } from './nativeEvents';
import { appStore } from './store';
import { doc, freshPage, listing } from './testing/core';
import * as vault from './vault';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
  s().setDoc(doc('a.md', 'text'));
  // Subscribing tells the shell once that events may come.
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('null'));
});

afterEach(() => {
  vi.useRealTimers();
  delete (window as { __mirefolioWindow?: unknown }).__mirefolioWindow;
});

function spies() {
  return {
    check: vi.spyOn(external, 'checkOpenNoteOnDisk').mockResolvedValue(),
    listing: vi.spyOn(vault, 'refreshListing').mockResolvedValue(),
    annotations: vi.spyOn(annotations, 'refreshAnnotations').mockResolvedValue(),
  };
}

describe('vault-changed', () => {
  // The core keeps the favorite events of its last listing: only a listing reads new ones.
  it.each<[string, string[], [boolean, boolean, boolean]]>([
    ['only the open note: checked, no listing', ['a.md'], [true, false, false]],
    ['another note: a listing, no check', ['b.md'], [false, true, false]],
    ['both', ['a.md', 'b.md'], [true, true, false]],
    ['only the vault’s own files: neither', ['.mirefolio/settings.json'], [false, false, false]],
    ['a favorite event file: a listing', ['.mirefolio/favorites/01J.favorite.json'], [false, true, false]],
    ['a favorite event file in capitals: a listing', ['.mirefolio/favorites/01J.FAVORITE.JSON'], [false, true, false]],
    ['an annotation event file: the annotations', ['.mirefolio/annotations/01J.annotation.json'], [false, false, true]],
    ['an annotation and the open note', ['.mirefolio/annotations/01J.Annotation.Json', 'a.md'], [true, false, true]],
    ['letter case counts for the data folder', ['.Mirefolio/x.md'], [false, true, false]],
  ])('%s', (_name, paths, [checked, listed, annotated]) => {
    const spy = spies();
    onVaultChanged(paths);
    expect(spy.check.mock.calls.length > 0).toBe(checked);
    expect(spy.listing.mock.calls.length > 0).toBe(listed);
    expect(spy.annotations.mock.calls.length > 0).toBe(annotated);
  });
});

describe('the timers and the focus', () => {
  it('checks the note every 30 s, and lists every 60 s only while the page has the focus', () => {
    vi.useFakeTimers();
    const spy = spies();
    const focused = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const stop = wireNativeEvents();
    vi.advanceTimersByTime(LISTING_REFRESH_MS);
    expect(spy.check).toHaveBeenCalledTimes(LISTING_REFRESH_MS / EXTERNAL_CHECK_MS);
    expect(spy.listing).not.toHaveBeenCalled();
    focused.mockReturnValue(true);
    vi.advanceTimersByTime(LISTING_REFRESH_MS);
    expect(spy.listing).toHaveBeenCalledTimes(1);
    stop();
    vi.advanceTimersByTime(10 * LISTING_REFRESH_MS);
    expect(spy.listing).toHaveBeenCalledTimes(1);
  });

  it('gaining the focus retries a failed save, checks, lists and reads the settings again; losing it does nothing', async () => {
    const spy = spies();
    const retry = vi.spyOn(documentQueue, 'retryFailedSave').mockReturnValue();
    const settings = vi.spyOn(CoreApi, 'vaultSettings').mockRejectedValue('실패');
    const stop = wireNativeEvents();
    window.__mirefolio!.dispatch('window-focus-changed', JSON.stringify({ focused: false }));
    expect(spy.check).not.toHaveBeenCalled();
    expect(retry).not.toHaveBeenCalled();
    window.__mirefolio!.dispatch('window-focus-changed', JSON.stringify({ focused: true }));
    expect(retry).toHaveBeenCalledTimes(1);
    expect(spy.check).toHaveBeenCalledTimes(1);
    expect(spy.listing).toHaveBeenCalledTimes(1);
    expect(spy.annotations).toHaveBeenCalledTimes(1);
    expect(settings).toHaveBeenCalledTimes(1);
    window.__mirefolio!.dispatch('vault-changed', JSON.stringify(['b.md']));
    expect(spy.listing).toHaveBeenCalledTimes(2);
    window.__mirefolio!.dispatch('vault-rescan', 'null');
    expect([spy.check, spy.annotations, spy.listing].map((f) => f.mock.calls.length)).toEqual([2, 2, 3]);
    stop();
    window.__mirefolio!.dispatch('vault-changed', JSON.stringify(['b.md']));
    expect(spy.listing).toHaveBeenCalledTimes(3);
  });
});

function key(init: KeyboardEventInit & { keyCode?: number }): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(event, 'keyCode', { value: init.keyCode });
  return event;
}

describe('shortcuts', () => {
  it.each<[string, KeyboardEventInit, () => unknown, unknown]>([
    ['Ctrl+Alt+F: focus mode', { key: 'f', ctrlKey: true, altKey: true }, () => s().focusMode, true],
    ['Ctrl+E: reading and editing swapped', { key: 'E', ctrlKey: true }, () => s().editorMode, 'reading'],
    ['Meta counts as Ctrl', { key: 'e', metaKey: true }, () => s().editorMode, 'reading'],
    ['Ctrl+Shift+M: the open note to move', { key: 'M', ctrlKey: true, shiftKey: true }, () => s().noteAction, {
      kind: 'move',
      path: 'a.md',
    }],
    ['Ctrl+Shift+N: a new note quoting the open one', { key: 'N', ctrlKey: true, shiftKey: true }, () => [
      s().newNoteTick,
      s().newNoteSource,
    ], [1, 'a.md']],
    ['Ctrl+\\: the reference view shown', { key: '\\', ctrlKey: true }, () => s().splitViewOpen, true],
    ['Ctrl+N: a new note without a source', { key: 'n', ctrlKey: true }, () => [s().newNoteTick, s().newNoteSource], [
      1,
      null,
    ]],
  ])('%s', (_name, init, read, expected) => {
    const stop = installShortcuts();
    const event = key(init);
    window.dispatchEvent(event);
    stop();
    expect(read()).toEqual(expected);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each<[string, KeyboardEventInit & { keyCode?: number }]>([
    ['keys during Hangul composition', { key: 'e', ctrlKey: true, isComposing: true }],
    ['the composition key code', { key: 'Process', ctrlKey: true, keyCode: 229 }],
    ['keys without Ctrl', { key: 'e' }],
    ['other keys with Alt', { key: 'e', ctrlKey: true, altKey: true }],
    ['Alt+F with Shift', { key: 'F', ctrlKey: true, altKey: true, shiftKey: true }],
    ['keys with Shift never reach the rows without it', { key: 'E', ctrlKey: true, shiftKey: true }],
    ['unknown keys', { key: 'q', ctrlKey: true }],
    ['the editor\'s bold key', { key: 'b', ctrlKey: true }],
    ['the editor\'s italic key', { key: 'i', ctrlKey: true }],
    ['the editor\'s link key', { key: 'k', ctrlKey: true }],
  ])('passes on %s', (_name, init) => {
    const stop = installShortcuts();
    const event = key(init);
    window.dispatchEvent(event);
    stop();
    expect(event.defaultPrevented).toBe(false);
    expect(s().editorMode).toBe('editing');
    expect(s().focusMode).toBe(false);
  });

  it('Ctrl+N opens a closed explorer; the file shortcuts need a vault window, the Shift ones a note', () => {
    s().toggleExplorer();
    expect(s().explorerOpen).toBe(false);
    shortcutFor(key({ key: 'n', ctrlKey: true }))?.();
    expect(s().explorerOpen).toBe(true);
    s().setDoc(null);
    expect(shortcutFor(key({ key: 'M', ctrlKey: true, shiftKey: true }))).toBeNull();
    expect(shortcutFor(key({ key: 'N', ctrlKey: true, shiftKey: true }))).toBeNull();
    window.__mirefolioWindow = { label: 'file-1' };
    s().setDoc(doc('a.md'));
    expect(shortcutFor(key({ key: 'n', ctrlKey: true }))).toBeNull();
    expect(shortcutFor(key({ key: 'M', ctrlKey: true, shiftKey: true }))).toBeNull();
  });

  it('Ctrl+, shows and hides the settings of the open vault, only in the vault window', () => {
    s().setVault('/v', listing());
    shortcutFor(key({ key: ',', ctrlKey: true }))?.();
    expect(s().vaultSettingsOpen).toBe(true);
    shortcutFor(key({ key: ',', ctrlKey: true }))?.();
    expect(s().vaultSettingsOpen).toBe(false);
    window.__mirefolioWindow = { label: 'file-1' };
    expect(shortcutFor(key({ key: ',', ctrlKey: true }))).toBeNull();
    delete window.__mirefolioWindow;
    s().leaveVault(null);
    expect(shortcutFor(key({ key: ',', ctrlKey: true }))).toBeNull();
  });

  it('Ctrl+F opens the find bar with a note open, in file windows too, and not without one', () => {
    const focusAsked = vi.fn();
    window.addEventListener('mf-find-focus', focusAsked);
    s().setDoc(null);
    expect(shortcutFor(key({ key: 'f', ctrlKey: true }))).toBeNull();
    s().setDoc(doc('a.md'));
    const stop = installShortcuts();
    const event = key({ key: 'F', ctrlKey: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(s().findOpen).toBe(true);
    expect(focusAsked).toHaveBeenCalledTimes(1);
    s().setFindOpen(false);
    window.__mirefolioWindow = { label: 'file-1' };
    window.dispatchEvent(key({ key: 'f', ctrlKey: true }));
    stop();
    window.removeEventListener('mf-find-focus', focusAsked);
    expect(s().findOpen).toBe(true);
  });

  it('Ctrl+Shift+F, Ctrl+O and Ctrl+\\ toggle the vault search, quick open and the reference view with a vault open', () => {
    s().setVault('/v', listing());
    const toggles: [KeyboardEventInit, () => boolean][] = [
      [{ key: 'F', ctrlKey: true, shiftKey: true }, () => s().searchOpen],
      [{ key: 'o', ctrlKey: true }, () => s().quickOpen],
      [{ key: '\\', ctrlKey: true }, () => s().splitViewOpen],
    ];
    for (const [init, read] of toggles) {
      shortcutFor(key(init))?.();
      expect(read()).toBe(true);
      shortcutFor(key(init))?.();
      expect(read()).toBe(false);
    }
    s().setQuickOpen(true, true);
    shortcutFor(key({ key: 'o', ctrlKey: true }))?.();
    expect([s().quickOpen, s().quickOpenReference]).toEqual([false, false]);
    shortcutFor(key({ key: 'o', ctrlKey: true }))?.();
    expect([s().quickOpen, s().quickOpenReference]).toEqual([true, false]);
    // Ctrl+F with Shift is the vault search only: it never falls to the find bar's row.
    window.__mirefolioWindow = { label: 'file-1' };
    for (const [init] of toggles.slice(0, 2)) expect(shortcutFor(key(init))).toBeNull();
    delete window.__mirefolioWindow;
    s().leaveVault(null);
    for (const [init] of toggles) expect(shortcutFor(key(init))).toBeNull();
  });

  it('Ctrl+P prints the open note, in the vault window and in file windows', () => {
    const printNote = vi.spyOn(print, 'printNote').mockResolvedValue();
    const stop = installShortcuts();
    const event = key({ key: 'P', ctrlKey: true });
    window.dispatchEvent(event);
    window.__mirefolioWindow = { label: 'file-1' };
    window.dispatchEvent(key({ key: 'p', ctrlKey: true }));
    stop();
    expect(event.defaultPrevented).toBe(true);
    expect(printNote).toHaveBeenCalledTimes(2);
  });

  it('Ctrl+\\ shows and hides the reference view with a vault open, so never in a file window', () => {
    const press = () => shortcutFor(key({ key: '\\', ctrlKey: true }));
    press()?.();
    press()?.();
    expect(s().splitViewOpen).toBe(false);
    s().leaveVault(null);
    expect(press()).toBeNull();
    window.__mirefolioWindow = { label: 'file-1' };
    expect(press()).toBeNull();
  });

  it('Ctrl+E works in a file window and without a vault', () => {
    window.__mirefolioWindow = { label: 'file-1' };
    s().leaveVault(null);
    expect(shortcutFor(key({ key: 'e', ctrlKey: true }))).not.toBeNull();
  });
});
