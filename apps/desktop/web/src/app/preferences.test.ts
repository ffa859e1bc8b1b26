import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { host } from './host';
import {
  PrefKeys,
  clampExplorerWidth,
  effectiveTheme,
  readBodyFontSize,
  readBodyMaxWidth,
  readBodyPadding,
  readBoundedPref,
  readChoicePref,
  readEditorMode,
  readExplorerWidth,
  readFlagPref,
  readJsonPref,
  readNumberPref,
  readPref,
  readReferenceHeight,
  readReferenceLayout,
  readReferenceTabs,
  readReferenceWidth,
  readSidePanelTab,
  readStringListPref,
  saveTheme,
  storedTheme,
  watchTheme,
  writePref,
  writeReferenceTabs,
} from './preferences';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(host, 'setTheme').mockResolvedValue(null);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('data-theme');
});

describe('number readers', () => {
  it.each<[string | null, number | null]>([
    [null, null],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['Infinity', null],
    ['NaN', null],
    ['20', 20],
    [' 17.5 ', 17.5],
    ['0x10', 16],
    ['-3', -3],
  ])('readNumberPref of %j is %j', (stored, read) => {
    if (stored !== null) writePref('mirefolio.n', stored);
    expect(readNumberPref('mirefolio.n')).toBe(read);
  });

  it.each<[string | null, number]>([
    [null, 17.5],
    ['30', 17.5], // out of range reads as the default, not as the bound
    ['12.5', 17.5],
    ['13', 13],
    ['24', 24],
    ['20.5', 20.5],
    ['  ', 17.5],
    ['letters', 17.5],
  ])('a stored body font size of %j reads as %d', (stored, read) => {
    if (stored !== null) writePref(PrefKeys.bodyFontSize, stored);
    expect(readBodyFontSize()).toBe(read);
  });

  it('bounds the column width and padding the same way', () => {
    expect([readBodyMaxWidth(), readBodyPadding()]).toEqual([760, 40]);
    writePref(PrefKeys.bodyMaxWidth, '1240');
    writePref(PrefKeys.bodyPadding, '16');
    expect([readBodyMaxWidth(), readBodyPadding()]).toEqual([760, 16]);
    expect(readBoundedPref('mirefolio.absent', 1, 2, 9)).toBe(9);
  });
});

describe('flags, choices, JSON and lists', () => {
  it.each<[string | null, boolean]>([
    [null, false],
    ['1', true],
    ['0', false],
    ['true', false],
    [' 1', false],
  ])('readFlagPref of %j is %s', (stored, flag) => {
    if (stored !== null) writePref('mirefolio.f', stored);
    expect(readFlagPref('mirefolio.f')).toBe(flag);
  });

  it('reads a choice only when it is exactly one of the choices', () => {
    writePref('mirefolio.c', 'Top');
    expect(readChoicePref('mirefolio.c', ['side', 'top'])).toBeNull();
    writePref('mirefolio.c', 'top');
    expect(readChoicePref('mirefolio.c', ['side', 'top'])).toBe('top');
  });

  it('reads JSON and text lists, ignoring what is not valid', () => {
    writePref('mirefolio.j', '{bad');
    expect(readJsonPref('mirefolio.j')).toBeNull();
    expect(readStringListPref('mirefolio.j', 8)).toEqual([]);
    writePref('mirefolio.j', '{"a":1}');
    expect(readStringListPref('mirefolio.j', 8)).toEqual([]);
    writePref('mirefolio.j', '["a", 3, "b", null, "c"]');
    expect(readStringListPref('mirefolio.j', 2)).toEqual(['a', 'b']);
  });

  it.each<[string | null, string]>([
    [null, 'backlinks'],
    ['backlinks', 'backlinks'],
    ['outline', 'outline'],
    ['attachments', 'attachments'],
    ['annotations', 'annotations'],
    ['links', 'backlinks'],
  ])('side-panel tab %j reads as %s', (stored, tab) => {
    if (stored !== null) writePref(PrefKeys.sidePanelTab, stored);
    expect(readSidePanelTab()).toBe(tab);
  });

  it.each<[string | null, string | null, string]>([
    [null, null, 'editing'],
    [null, '1', 'reading'],
    ['plain', '1', 'plain'],
    ['editing', '1', 'editing'],
    ['bogus', '0', 'editing'],
    ['bogus', '1', 'reading'],
  ])('editor mode %j with the older reading flag %j reads as %s', (mode, reading, read) => {
    if (mode !== null) writePref(PrefKeys.editorMode, mode);
    if (reading !== null) writePref(PrefKeys.readingMode, reading);
    expect(readEditorMode()).toBe(read);
  });
});

describe('reference tabs of a vault', () => {
  const root = '/home/u/서재';

  it('keeps only texts and falls back to the first tab when the active one is not a tab', () => {
    writePref(`mirefolio.referenceTabs:${root}`, JSON.stringify({ tabs: ['a.md', 3, 'b.md'], active: 'c.md' }));
    expect(readReferenceTabs(root)).toEqual({ tabs: ['a.md', 'b.md'], active: 'a.md' });
  });

  it('reads the older single-path key only when the tabs key is absent', () => {
    writePref(`mirefolio.referencePath:${root}`, 'old.md');
    expect(readReferenceTabs(root)).toEqual({ tabs: ['old.md'], active: 'old.md' });
    writeReferenceTabs(root, ['n.md'], 'n.md');
    expect(readPref(`mirefolio.referencePath:${root}`)).toBeNull();
    expect(readReferenceTabs(root)).toEqual({ tabs: ['n.md'], active: 'n.md' });
  });

  it.each([['[1,2]'], ['"a.md"'], ['{"tabs":"a.md"}'], ['not json']])('reads %s as no tabs', (stored) => {
    writePref(`mirefolio.referenceTabs:${root}`, stored);
    expect(readReferenceTabs(root).tabs).toEqual([]);
  });

  it('keeps each vault apart', () => {
    writeReferenceTabs('/a', ['x.md'], null);
    expect(readReferenceTabs('/b')).toEqual({ tabs: [], active: null });
    expect(readReferenceTabs('/a')).toEqual({ tabs: ['x.md'], active: 'x.md' });
  });
});

describe('layout sizes', () => {
  it.each<[string | null, number]>([
    [null, 256],
    ['0', 256],
    ['-5', 256],
    ['100', 160],
    ['300.4', 300],
    ['900', 640],
  ])('explorer width %j reads as %d', (stored, width) => {
    if (stored !== null) writePref(PrefKeys.explorerWidth, stored);
    expect(readExplorerWidth()).toBe(width);
  });

  it('clamps a dragged explorer width', () => {
    expect([clampExplorerWidth(10), clampExplorerWidth(200.6), clampExplorerWidth(10_000)]).toEqual([160, 201, 640]);
  });

  it('takes reference sizes from storage only from their minimum on', () => {
    expect(readReferenceWidth(1000)).toBe(320);
    expect(readReferenceHeight(1001)).toBe(380);
    writePref(PrefKeys.referenceWidth, '239');
    writePref(PrefKeys.referenceHeight, '119');
    expect([readReferenceWidth(1000), readReferenceHeight(1000)]).toEqual([320, 380]);
    writePref(PrefKeys.referenceWidth, '5000');
    writePref(PrefKeys.referenceHeight, '120');
    expect([readReferenceWidth(1000), readReferenceHeight(1000)]).toEqual([5000, 120]);
  });

  it('reads the reference layout, side by default', () => {
    expect(readReferenceLayout()).toBe('side');
    writePref(PrefKeys.referenceLayout, 'top');
    expect(readReferenceLayout()).toBe('top');
    writePref(PrefKeys.referenceLayout, 'bottom');
    expect(readReferenceLayout()).toBe('side');
  });
});

describe('storage that throws', () => {
  it('leaves every preference at its default and never throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    vi.stubGlobal('localStorage', broken);
    expect(() => writePref(PrefKeys.theme, 'dark')).not.toThrow();
    expect(() => writeReferenceTabs('/v', ['a'], 'a')).not.toThrow();
    expect(readPref(PrefKeys.theme)).toBeNull();
    expect(storedTheme()).toBe('light');
    expect(readBodyFontSize()).toBe(17.5);
    expect(readExplorerWidth()).toBe(256);
    expect(readReferenceTabs('/v')).toEqual({ tabs: [], active: null });
  });

  it('also when storage itself cannot be reached', () => {
    const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    try {
      expect(readPref('mirefolio.x')).toBeNull();
      expect(() => writePref('mirefolio.x', '1')).not.toThrow();
    } finally {
      if (original) Object.defineProperty(globalThis, 'localStorage', original);
    }
  });
});

describe('theme', () => {
  function systemScheme(dark: boolean) {
    const listeners = new Set<() => void>();
    const query = {
      matches: dark,
      addEventListener: (_: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    };
    vi.stubGlobal('matchMedia', () => query);
    return {
      set(next: boolean) {
        query.matches = next;
        for (const listener of listeners) listener();
      },
      listeners,
    };
  }

  it.each<[string | null, string]>([
    [null, 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'light'],
  ])('stored theme %j reads as %s', (stored, theme) => {
    if (stored !== null) writePref(PrefKeys.theme, stored);
    expect(storedTheme()).toBe(theme);
  });

  it('resolves the system choice through the colour scheme', () => {
    expect(effectiveTheme('system', true)).toBe('dark');
    expect(effectiveTheme('system', false)).toBe('light');
    expect(effectiveTheme('light', true)).toBe('light');
  });

  it('saves a choice, sets data-theme and tells the window (none for system)', () => {
    systemScheme(true);
    saveTheme('light');
    expect(readPref(PrefKeys.theme)).toBe('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    saveTheme('system');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(vi.mocked(host.setTheme).mock.calls).toEqual([['light'], [null]]);
  });

  it('ignores a window that refuses the theme', async () => {
    vi.mocked(host.setTheme).mockRejectedValue('refused');
    expect(() => saveTheme('dark')).not.toThrow();
    await Promise.resolve();
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('follows the system scheme without writing, and another window’s choice without writing back', () => {
    const scheme = systemScheme(false);
    writePref(PrefKeys.theme, 'system');
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const seen: string[] = [];
    const stop = watchTheme((choice) => seen.push(choice));
    expect(document.documentElement.dataset.theme).toBe('light');
    scheme.set(true);
    expect(document.documentElement.dataset.theme).toBe('dark');

    localStorage.removeItem(PrefKeys.theme);
    localStorage.setItem(PrefKeys.theme, 'light');
    setItem.mockClear();
    window.dispatchEvent(new StorageEvent('storage', { key: 'mirefolio.other' }));
    expect(seen).toEqual([]);
    window.dispatchEvent(new StorageEvent('storage', { key: PrefKeys.theme }));
    expect(seen).toEqual(['light']);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(setItem).not.toHaveBeenCalled();

    stop();
    expect(scheme.listeners.size).toBe(0);
  });
});
