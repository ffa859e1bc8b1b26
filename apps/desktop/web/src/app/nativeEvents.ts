// What reaches the page from outside it: the core's folder-watcher events, the
// window gaining focus and two repeating timers; and the window-wide shortcuts.

import { refreshAnnotations } from './annotations';
import { retryFailedSave } from './documentQueue';
import { checkOpenNoteOnDisk } from './external';
import { startNewNote } from './fileActions';
import { listen } from './events';
import { openFindBar } from './navigation';
import { isFileWindow, onFocusChanged } from './host';
import { printNote } from './print';
import { appStore } from './store';
import { refreshListing, reloadVaultSettings } from './vault';

export const EXTERNAL_CHECK_MS = 30_000;
export const LISTING_REFRESH_MS = 60_000;

const VAULT_DATA_FOLDER = '.mirefolio/';

const state = () => appStore.getState();

/**
 * Answers one `vault-changed` event: the changed vault paths, sorted and distinct.
 * The core keeps the favorite events it read with the listing, so favorite event
 * files from elsewhere reach the favorites only through a new listing.
 */
export function onVaultChanged(paths: readonly string[]): void {
  const open = state().doc?.path ?? null;
  if (open !== null && paths.includes(open)) void checkOpenNoteOnDisk();
  const favorites = paths.some((path) => path.toLowerCase().endsWith('.favorite.json'));
  if (favorites || paths.some((path) => path !== open && !path.startsWith(VAULT_DATA_FOLDER))) void refreshListing();
  if (paths.some((path) => path.toLowerCase().endsWith('.annotation.json'))) void refreshAnnotations();
}

function onFocusGained(): void {
  retryFailedSave();
  void checkOpenNoteOnDisk();
  void refreshAnnotations();
  void refreshListing();
  if (!isFileWindow() && state().root !== null) void reloadVaultSettings().catch(() => undefined);
}

/** Subscribes to the events and starts the timers; answers the function that undoes it. */
export function wireNativeEvents(): () => void {
  const stops: (() => void)[] = [];
  if (!isFileWindow()) {
    stops.push(listen<string[]>('vault-changed', (paths) => onVaultChanged(Array.isArray(paths) ? paths : [])));
    stops.push(
      listen('vault-rescan', () => {
        void checkOpenNoteOnDisk();
        void refreshAnnotations();
        void refreshListing();
      }),
    );
  }
  stops.push(
    onFocusChanged((focused) => {
      if (focused) onFocusGained();
    }),
  );
  const check = setInterval(() => void checkOpenNoteOnDisk(), EXTERNAL_CHECK_MS);
  const listing = setInterval(() => {
    if (document.hasFocus()) void refreshListing();
  }, LISTING_REFRESH_MS);
  return () => {
    clearInterval(check);
    clearInterval(listing);
    for (const stop of stops) stop();
  };
}

/**
 * The action of a key press with Ctrl or the command key, or null when it is not a
 * shortcut. Presses with Shift and presses without it are separate groups; a row
 * whose condition fails passes the key on.
 */
export function shortcutFor(event: KeyboardEvent): (() => void) | null {
  if (!(event.ctrlKey || event.metaKey) || event.isComposing || event.keyCode === 229) return null;
  const key = event.key.toLowerCase();
  const s = state();
  if (event.altKey) return key === 'f' && !event.shiftKey ? () => s.toggleFocusMode() : null;
  const vaultWindow = s.root !== null && !isFileWindow();
  const openNote = s.doc?.path ?? null;
  if (event.shiftKey) {
    if (key === 'f' && vaultWindow) return () => s.setSearchOpen(!s.searchOpen);
    if (key === 'm' && vaultWindow && openNote !== null) return () => s.setNoteAction({ kind: 'move', path: openNote });
    if (key === 'n' && vaultWindow && openNote !== null) return () => startNewNote(openNote);
    return null;
  }
  if (key === 'f' && openNote !== null) return () => openFindBar();
  if (key === 'e') return () => s.toggleReadEdit();
  if (key === ',' && vaultWindow) return () => s.setVaultSettingsOpen(!s.vaultSettingsOpen);
  if (key === 'p') return () => void printNote();
  if (key === '\\' && s.root !== null) return () => s.setSplitViewOpen(!s.splitViewOpen);
  if (isFileWindow()) return null;
  if (key === 'o' && s.root !== null) return () => s.setQuickOpen(!s.quickOpen);
  if (key === 'n' && s.root !== null) return () => startNewNote(null);
  return null;
}

export function installShortcuts(target: Window = window): () => void {
  const onKey = (event: KeyboardEvent): void => {
    const action = shortcutFor(event);
    if (action === null) return;
    event.preventDefault();
    action();
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
