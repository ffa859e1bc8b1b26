// Helpers for the page's tests: a fresh page state, listings and documents.

import { vi } from 'vitest';
import { cancelFailedSaveRetry, cancelLockedRetry } from '../documentQueue';
import { setActiveEditor, type ActiveEditor } from '../editorBridge';
import { resetAppStore } from '../store';
import type { Annotation, FileEntry, NoteSpaces, OpenedDocument, SettingsView, VaultListing } from '../types';
import { resetListingRounds } from '../vault';
import { disconnectAll } from '../wiring';

export function listing(paths: string[] = [], extra: Partial<VaultListing> = {}): VaultListing {
  const files: FileEntry[] = paths.map((path) => ({ path, modifiedMs: 1, createdMs: 1 }));
  return { files, folders: [], attachments: [], favorites: [], orphaned: [], conflictCopies: [], ...extra };
}

export function doc(path: string, text = '', readOnly: OpenedDocument['readOnly'] = null): OpenedDocument {
  return { path, text, readOnly };
}

/** The vault's own settings with the given fields, and note spaces where given. */
export function settingsView(fields: Partial<SettingsView['settings']> = {}, spaces: Partial<NoteSpaces> = {}): SettingsView {
  return {
    source: 'mirefolio',
    settings: { attachmentFolder: './', newNote: { kind: 'current' }, templateFolder: null, trash: 'system', ...fields },
    spaces: { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null, ...spaces },
    savedCopy: null,
    base: null,
  };
}

/** An open comment on the text's first character, from the desktop; `extra` changes any field. */
export function annotation(id: string, extra: Partial<Annotation> = {}): Annotation {
  return {
    id,
    kind: 'comment',
    state: 'open',
    comment: '',
    suggestion: null,
    quote: '',
    from: 0,
    to: 1,
    orphaned: false,
    createdMs: 0,
    device: 'desktop',
    heads: [`${id}-h`],
    ...extra,
  };
}

/** An editor whose text and composition the test sets. */
export function fakeEditor(text = ''): ActiveEditor & { text: string; composing: boolean } {
  const editor = {
    text,
    composing: false,
    // Each read gives the document as it is then, as an editor's documents never change.
    get state() {
      const text = editor.text;
      return { doc: { toString: () => text } };
    },
  };
  setActiveEditor(editor);
  return editor;
}

/** A new page: empty storage, fresh store, no editor, no retry pending, nothing connected, no spies. */
export function freshPage(): void {
  vi.restoreAllMocks();
  cancelLockedRetry();
  cancelFailedSaveRetry();
  localStorage.clear();
  resetAppStore();
  setActiveEditor(null);
  disconnectAll();
  resetListingRounds();
}

/** A clipboard that keeps what is written to it, in the array answered; `writeText` is a mock. */
export function fakeClipboard(): string[] {
  const written: string[] = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: vi.fn(async (text: string) => void written.push(text)) },
  });
  return written;
}

/** Lets pending promise chains run. */
export async function flush(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
