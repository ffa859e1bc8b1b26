// The page's own preferences in the web view's local storage, which every window of
// the program shares. Storage may be unavailable or full: every access is guarded, a
// failure never reaches the caller, and a value that cannot be read is the default.

import { host } from './host';

export const PrefKeys = {
  windowState: 'mirefolio.windowState',
  explorerOpen: 'mirefolio.explorerOpen',
  explorerWidth: 'mirefolio.explorerWidth',
  sidePanelOpen: 'mirefolio.sidePanelOpen',
  sidePanelTab: 'mirefolio.sidePanelTab',
  sidePanelWidth: 'mirefolio.sidePanelWidth',
  sidePanelGrowth: 'mirefolio.sidePanelGrowth',
  splitViewOpen: 'mirefolio.splitViewOpen',
  referenceWidth: 'mirefolio.referenceWidth',
  referenceLayout: 'mirefolio.referenceLayout',
  referenceHeight: 'mirefolio.referenceHeight',
  favoritesOpen: 'mirefolio.favoritesOpen',
  editorMode: 'mirefolio.editorMode',
  readingMode: 'mirefolio.readingMode',
  bodyFontSize: 'mirefolio.bodyFontSize',
  bodyMaxWidth: 'mirefolio.bodyMaxWidth',
  bodyPadding: 'mirefolio.bodyPadding',
  focusMode: 'mirefolio.focusMode',
  typewriter: 'mirefolio.typewriter',
  theme: 'mirefolio.theme',
  explorerSort: 'mirefolio.explorerSort',
  explorerSpace: 'mirefolio.explorerSpace',
  explorerThoughtClosed: 'mirefolio.explorerThoughtClosed',
  searchScope: 'mirefolio.searchScope',
  lastVault: 'mirefolio.lastVault',
} as const;

/** Beginnings of the per-vault keys; the vault's root follows exactly as handed to open_vault. */
export const VaultPrefKeys = {
  lastDoc: 'mirefolio.lastDoc:',
  recent: 'mirefolio.recent:',
  referenceTabs: 'mirefolio.referenceTabs:',
  referencePath: 'mirefolio.referencePath:',
  recentTemplates: 'mirefolio.recentTemplates:',
  recentMoveFolders: 'mirefolio.recentMoveFolders:',
} as const;

export type VaultPrefKey = (typeof VaultPrefKeys)[keyof typeof VaultPrefKeys];

export function vaultPrefKey(beginning: VaultPrefKey, root: string): string {
  return beginning + root;
}

// ---- readers and writers ----

export function readPref(key: string): string | null {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePref(key: string, text: string): void {
  try {
    globalThis.localStorage.setItem(key, text);
  } catch {
    // full or unavailable: the preference is simply not kept
  }
}

export function removePref(key: string): void {
  try {
    globalThis.localStorage.removeItem(key);
  } catch {
    // unavailable
  }
}

export function readFlagPref(key: string): boolean {
  return readPref(key) === '1';
}

export function writeFlagPref(key: string, flag: boolean): void {
  writePref(key, flag ? '1' : '0');
}

export function readNumberPref(key: string): number | null {
  const text = readPref(key);
  if (text === null || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function readChoicePref<T extends string>(key: string, choices: readonly T[]): T | null {
  const text = readPref(key);
  return text !== null && (choices as readonly string[]).includes(text) ? (text as T) : null;
}

export function readJsonPref(key: string): unknown {
  const text = readPref(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function writeJsonPref(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writePref(key, text);
}

export function readStringListPref(key: string, limit: number): string[] {
  const value = readJsonPref(key);
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is string => typeof item === 'string').slice(0, limit);
}

/** The stored number when it lies within min..max; otherwise the default (never pulled to a bound). */
export function readBoundedPref(key: string, min: number, max: number, fallback: number): number {
  const value = readNumberPref(key);
  return value !== null && value >= min && value <= max ? value : fallback;
}

// ---- typography, editor mode, side-panel tab ----

export const BODY_FONT_SIZE = { min: 13, max: 24, fallback: 17.5, step: 0.5 } as const;
export const BODY_MAX_WIDTH = { min: 520, max: 1200, fallback: 760, step: 40 } as const;
export const BODY_PADDING = { min: 16, max: 80, fallback: 40, step: 8 } as const;

export function readBodyFontSize(): number {
  return readBoundedPref(PrefKeys.bodyFontSize, BODY_FONT_SIZE.min, BODY_FONT_SIZE.max, BODY_FONT_SIZE.fallback);
}

export function readBodyMaxWidth(): number {
  return readBoundedPref(PrefKeys.bodyMaxWidth, BODY_MAX_WIDTH.min, BODY_MAX_WIDTH.max, BODY_MAX_WIDTH.fallback);
}

export function readBodyPadding(): number {
  return readBoundedPref(PrefKeys.bodyPadding, BODY_PADDING.min, BODY_PADDING.max, BODY_PADDING.fallback);
}

export type SidePanelTab = 'backlinks' | 'outline' | 'attachments' | 'annotations';

export function readSidePanelTab(): SidePanelTab {
  return readChoicePref(PrefKeys.sidePanelTab, ['outline', 'attachments', 'annotations'] as const) ?? 'backlinks';
}

export type EditorMode = 'reading' | 'editing' | 'plain';

export function readEditorMode(): EditorMode {
  return (
    readChoicePref(PrefKeys.editorMode, ['reading', 'editing', 'plain'] as const) ??
    (readFlagPref(PrefKeys.readingMode) ? 'reading' : 'editing')
  );
}

// ---- reference tabs of a vault ----

export interface ReferenceTabs {
  tabs: string[];
  active: string | null;
}

export function readReferenceTabs(root: string): ReferenceTabs {
  const stored = readJsonPref(vaultPrefKey(VaultPrefKeys.referenceTabs, root));
  if (typeof stored === 'object' && stored !== null && !Array.isArray(stored)) {
    const record = stored as { tabs?: unknown; active?: unknown };
    const tabs = Array.isArray(record.tabs)
      ? record.tabs.filter((tab): tab is string => typeof tab === 'string')
      : [];
    const active =
      typeof record.active === 'string' && tabs.includes(record.active) ? record.active : (tabs[0] ?? null);
    return { tabs, active };
  }
  const older = readPref(vaultPrefKey(VaultPrefKeys.referencePath, root));
  if (older !== null && older !== '') return { tabs: [older], active: older };
  return { tabs: [], active: null };
}

export function writeReferenceTabs(root: string, tabs: readonly string[], active: string | null): void {
  writeJsonPref(vaultPrefKey(VaultPrefKeys.referenceTabs, root), { tabs, active });
  removePref(vaultPrefKey(VaultPrefKeys.referencePath, root));
}

// ---- widths and sizes of the window layout ----

export const EXPLORER_WIDTH = { min: 160, max: 640, fallback: 256 } as const;

export function clampExplorerWidth(width: number): number {
  return Math.min(EXPLORER_WIDTH.max, Math.max(EXPLORER_WIDTH.min, Math.round(width)));
}

export function readExplorerWidth(): number {
  const stored = readNumberPref(PrefKeys.explorerWidth);
  return stored !== null && stored > 0 ? clampExplorerWidth(stored) : EXPLORER_WIDTH.fallback;
}

export function saveExplorerWidth(width: number): void {
  writePref(PrefKeys.explorerWidth, String(width));
}

export function forgetExplorerWidth(): void {
  removePref(PrefKeys.explorerWidth);
}

function innerWidth(): number {
  return typeof window === 'undefined' ? 0 : window.innerWidth;
}

function innerHeight(): number {
  return typeof window === 'undefined' ? 0 : window.innerHeight;
}

export const REFERENCE_MIN_WIDTH = 240;
export const REFERENCE_MIN_HEIGHT = 120;

export function readReferenceWidth(windowWidth: number = innerWidth()): number {
  const stored = readNumberPref(PrefKeys.referenceWidth);
  return stored !== null && stored >= REFERENCE_MIN_WIDTH ? stored : Math.round(windowWidth * 0.32);
}

export const ReferenceLayouts = ['side', 'top'] as const;
export type ReferenceLayout = (typeof ReferenceLayouts)[number];

export function readReferenceLayout(): ReferenceLayout {
  return readChoicePref(PrefKeys.referenceLayout, ReferenceLayouts) ?? 'side';
}

export function readReferenceHeight(windowHeight: number = innerHeight()): number {
  const stored = readNumberPref(PrefKeys.referenceHeight);
  return stored !== null && stored >= REFERENCE_MIN_HEIGHT ? stored : Math.round(windowHeight * 0.38);
}

// ---- theme ----

export const ThemeChoices = ['system', 'light', 'dark'] as const;
export type ThemeChoice = (typeof ThemeChoices)[number];
export type EffectiveTheme = 'light' | 'dark';

export const darkSchemeQuery = '(prefers-color-scheme: dark)';

function darkScheme(): MediaQueryList | null {
  try {
    return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(darkSchemeQuery) : null;
  } catch {
    return null;
  }
}

export function storedTheme(): ThemeChoice {
  return readChoicePref(PrefKeys.theme, ThemeChoices) ?? 'light';
}

export function effectiveTheme(choice: ThemeChoice, systemIsDark: boolean): EffectiveTheme {
  if (choice === 'system') return systemIsDark ? 'dark' : 'light';
  return choice;
}

export function applyTheme(choice: ThemeChoice): void {
  document.documentElement.setAttribute('data-theme', effectiveTheme(choice, darkScheme()?.matches ?? false));
  try {
    host.setTheme(choice === 'system' ? null : choice).catch(() => undefined);
  } catch {
    // the window keeps its theme
  }
}

export function saveTheme(choice: ThemeChoice): void {
  writePref(PrefKeys.theme, choice);
  applyTheme(choice);
}

/**
 * Applies the stored theme now, again when the system's scheme changes, and when
 * another window stores a new choice (then also hands it to `onStored`). Answers the
 * function that stops watching.
 */
export function watchTheme(onStored: (choice: ThemeChoice) => void): () => void {
  applyTheme(storedTheme());
  const query = darkScheme();
  const onScheme = (): void => applyTheme(storedTheme());
  const onStorage = (event: StorageEvent): void => {
    if (event.key !== PrefKeys.theme) return;
    const choice = storedTheme();
    applyTheme(choice);
    onStored(choice);
  };
  query?.addEventListener('change', onScheme);
  window.addEventListener('storage', onStorage);
  return () => {
    query?.removeEventListener('change', onScheme);
    window.removeEventListener('storage', onStorage);
  };
}
