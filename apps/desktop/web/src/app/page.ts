// Module-level start-up of the page, run once when its script loads, before the
// first render: the store subscription for newly opened notes, and the theme (the
// start-up calls `followStoredTheme` once error reporting is in place).

import { watchTheme } from './preferences';
import { appStore, watchOpenedDocuments } from './store';
import { wiring } from './wiring';

watchOpenedDocuments(appStore, (doc) => wiring.refreshLostEdit(doc));

/** Applies the stored theme and follows a choice another window stores. */
export function followStoredTheme(): () => void {
  return watchTheme((choice) => appStore.getState().setTheme(choice, true));
}
