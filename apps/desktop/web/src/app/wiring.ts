// The points where later parts of the page plug into the frame: opening notes and
// the image cache (navigation), lost edits and the missing-file re-check (external
// changes), the file window's tabs, the shortcuts and the native event wiring.
// Until a part connects itself, its point does nothing.

import type { OpenedDocument } from './types';

export interface Wiring {
  /** Opens a note in the editor through the leave protocol; settles when it is open. */
  openNote(path: string): Promise<void>;
  clearImageUrlCache(): void;
  /** Drops reference tabs whose note left the listing. */
  pruneReferenceTabs(): void;
  cancelMissingFileRecheck(): void;
  /** A note with a new path became the open document. */
  refreshLostEdit(doc: OpenedDocument): void;
  loadFileWindow(): Promise<void>;
  onFileTabRequested(path: string): void;
  switchFileTab(path: string): void;
  closeFileTab(path: string): void;
  /** Installs the keyboard shortcuts; answers the function that removes them. */
  installShortcuts(): () => void;
  /** Subscribes to the core's events and starts the periodic timers; answers the stop function. */
  wireNativeEvents(): () => void;
}

const nothing = (): void => undefined;

function unconnected(): Wiring {
  return {
    openNote: () => Promise.resolve(),
    clearImageUrlCache: nothing,
    pruneReferenceTabs: nothing,
    cancelMissingFileRecheck: nothing,
    refreshLostEdit: nothing,
    loadFileWindow: () => Promise.resolve(),
    onFileTabRequested: nothing,
    switchFileTab: nothing,
    closeFileTab: nothing,
    installShortcuts: () => nothing,
    wireNativeEvents: () => nothing,
  };
}

export const wiring: Wiring = unconnected();

export function connect(parts: Partial<Wiring>): void {
  Object.assign(wiring, parts);
}

/** Back to nothing connected (tests). */
export function disconnectAll(): void {
  Object.assign(wiring, unconnected());
}
