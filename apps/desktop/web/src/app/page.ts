// Module-level start-up of the page, run once when its script loads, before the
// first render: the store subscription for newly opened notes and the theme.

import { watchTheme } from './preferences';
import { appStore, watchOpenedDocuments } from './store';
import { wiring } from './wiring';

watchOpenedDocuments(appStore, (doc) => wiring.refreshLostEdit(doc));
watchTheme((choice) => appStore.getState().setTheme(choice, true));
