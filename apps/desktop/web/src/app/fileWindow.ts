// A file window's tabs: its document and tab list as the core keeps them, switching
// and closing tabs, and the core's request to show a file it has just added. Tab
// paths are absolute file paths; only the shown tab can hold unsaved text.

import { textOf } from './bridge';
import { CoreApi } from './core';
import { blockOnConflict, runQueued, saveBeforeLeaving } from './documentQueue';
import { host } from './host';
import { OPEN_NOTE_FAILED_PREFIX } from './navigation';
import { appStore } from './store';
import { connect } from './wiring';

export const TAB_OPEN_FAILED_PREFIX = '탭을 열지 못했습니다: ';
export const TAB_CLOSE_FAILED_PREFIX = '탭을 닫지 못했습니다: ';

const state = () => appStore.getState();

function fail(prefix: string, error: unknown): void {
  state().setProblem({ kind: 'failed', message: prefix + textOf(error) });
}

/** Once at start-up, after the `file-tab-requested` subscription is in place. */
export function loadFileWindow(): Promise<void> {
  return runQueued(async () => {
    try {
      state().setDoc(await CoreApi.singleFileDoc());
      state().setFileTabPaths(await CoreApi.fileTabs());
      state().setActiveFileTabPath(await CoreApi.activeFileTab());
    } catch (error) {
      fail(OPEN_NOTE_FAILED_PREFIX, error);
    }
  });
}

// `withTabs`: the tab list is read again too (the core added a tab).
function showTab(path: string, withTabs: boolean): Promise<void> {
  return runQueued(async () => {
    try {
      state().setDoc(await CoreApi.activateFileTab(path));
      if (withTabs) state().setFileTabPaths(await CoreApi.fileTabs());
      state().setActiveFileTabPath(path);
    } catch (error) {
      fail(TAB_OPEN_FAILED_PREFIX, error);
    }
  });
}

/** A click on a tab; the shown tab's note is saved first. */
export async function switchFileTab(path: string): Promise<void> {
  if (path === state().activeFileTabPath) return;
  if (!(await saveBeforeLeaving())) {
    blockOnConflict();
    return;
  }
  await showTab(path, false);
}

/** A click on a tab's "×"; closing the last tab closes the window. */
export async function closeFileTabAction(path: string): Promise<void> {
  const active = state().activeFileTabPath;
  const shown = active === null || active === path;
  if (shown && !(await saveBeforeLeaving())) {
    blockOnConflict();
    return;
  }
  await runQueued(async () => {
    try {
      const next = await CoreApi.closeFileTab(path);
      const tabs = await CoreApi.fileTabs();
      const nowActive = await CoreApi.activeFileTab();
      state().setFileTabPaths(tabs);
      state().setActiveFileTabPath(nowActive);
      if (shown || tabs.length === 0) state().setDoc(next);
      if (tabs.length === 0) await host.destroy().catch(() => undefined);
    } catch (error) {
      fail(TAB_CLOSE_FAILED_PREFIX, error);
    }
  });
}

/**
 * The core added a file to this window's tabs. It is shown unless the shown note
 * cannot be saved; then it only joins the strip, and no conflict is made blocking.
 */
export async function onFileTabRequested(path: string): Promise<void> {
  if (!(await saveBeforeLeaving())) {
    try {
      const tabs = await CoreApi.fileTabs();
      state().setFileTabPaths(tabs);
    } catch {
      // the strip stays as it was
    }
    return;
  }
  await showTab(path, true);
}

export function connectFileWindow(): void {
  connect({
    loadFileWindow,
    onFileTabRequested: (path) => void onFileTabRequested(path),
    switchFileTab: (path) => void switchFileTab(path),
    closeFileTab: (path) => void closeFileTabAction(path),
  });
}

connectFileWindow();
