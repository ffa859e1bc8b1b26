// Connects opening notes, the external checks, the native events and the shortcuts
// to the frame's plug points.

import {
  cancelMissingFileRecheck,
  refreshLostEdit,
} from './external';
import { clearImageUrlCache, openNote, pruneReferenceTabs } from './navigation';
import { installShortcuts, wireNativeEvents } from './nativeEvents';
import { connect } from './wiring';

export function connectEditing(): void {
  connect({
    openNote: (path) => openNote(path),
    clearImageUrlCache,
    pruneReferenceTabs,
    cancelMissingFileRecheck,
    refreshLostEdit: () => void refreshLostEdit(false),
    installShortcuts: () => installShortcuts(),
    wireNativeEvents,
  });
}

connectEditing();
