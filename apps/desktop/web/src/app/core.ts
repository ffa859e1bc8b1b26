// The page's single doorway to the core: every core command goes through
// callCommand (timing and failure logging) by way of the CoreApi table.

import { CallAbandoned, encodeArgsHeader, invoke, textOf, type CommandArgs, type InvokeOptions, type TextPieces } from './bridge';
import { readListingAnswer } from './listing';
import type {
  AnnotationChange,
  Annotation,
  AttachmentEntry,
  Backlink,
  ExternalCheck,
  FavoriteEntry,
  FavoriteKind,
  FolderInfo,
  HistoryEntry,
  LinkCount,
  LinkJump,
  LinkUpdatePreview,
  LostEdit,
  MovedItem,
  MoveResult,
  NoteSpaces,
  NoteTemplate,
  OpenedDocument,
  OutgoingLink,
  SavedAttachment,
  SaveOutcome,
  SearchHit,
  SettingsView,
  StarterKind,
  StarterVault,
  UnlinkedAttachment,
  VaultListing,
  VaultSettings,
} from './types';

export const COMMAND_WAITING_MS = 2000;
export const COMMAND_SLOW_MS = 2000;

export type LogLevel = 'info' | 'warn' | 'error';

/**
 * Writes one line to the core's daily log. Fire and forget: it never waits, never
 * fails towards the caller and never goes through callCommand, so logging does not
 * log itself.
 */
export function logEvent(level: LogLevel, event: string, detail: string): void {
  try {
    invoke('log_event', { level, event, detail }).catch(() => undefined);
  } catch {
    // nothing to report a failed log line to
  }
}

/**
 * Calls a core command. Logs `command_waiting` when no answer came within 2000 ms,
 * `command_slow` for an answer after 2000 ms or more and `command_failed` for a
 * failure; rejects with the core's error value unchanged (its text, a string).
 */
export async function callCommand<T>(
  name: string,
  args: CommandArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  const start = performance.now();
  const timer = setTimeout(() => logEvent('warn', 'command_waiting', name), COMMAND_WAITING_MS);
  try {
    const result = await invoke(name, args, options);
    clearTimeout(timer);
    const ms = Math.round(performance.now() - start);
    if (ms >= COMMAND_SLOW_MS) logEvent('warn', 'command_slow', `${name} ${ms}ms`);
    return result as T;
  } catch (error) {
    clearTimeout(timer);
    // Given up by the caller before anything was sent: not a failure of the command.
    if (error instanceof CallAbandoned) throw error;
    const ms = Math.round(performance.now() - start);
    logEvent('warn', 'command_failed', `${name} ${ms}ms ${textOf(error)}`);
    throw error;
  }
}

function rawBody(bytes: Uint8Array<ArrayBuffer> | ArrayBuffer, args: Record<string, unknown>): [CommandArgs, InvokeOptions] {
  return [bytes, { headers: { 'x-miref-args': encodeArgsHeader(args) } }];
}

/** One wrapper per core command; the JSON keys and their order are the core's. */
export const CoreApi = {
  openVault: (root: string) => callCommand<VaultListing>('open_vault', { root }, { read: readListingAnswer }),
  createStarterVault: (parent: string, name: string, kind: StarterKind) =>
    callCommand<StarterVault>('create_starter_vault', { parent, name, kind }),
  starterPlace: () => callCommand<string | null>('starter_place'),
  vaultFolderMissing: (root: string) => callCommand<boolean>('vault_folder_missing', { root }),
  closeVault: () => callCommand<null>('close_vault'),
  listFiles: () => callCommand<VaultListing>('list_files', {}, { read: readListingAnswer }),
  openDocument: (path: string) => callCommand<OpenedDocument>('open_document', { path }),
  readDocumentSnapshot: (path: string) => callCommand<OpenedDocument>('read_document_snapshot', { path }),
  save: (text: string | TextPieces, explicit: boolean) => callCommand<SaveOutcome>('save', { text, explicit }),
  resolveWikilink: (inner: string, from: string) =>
    callCommand<string | null>('resolve_wikilink', { inner, from }),
  wikilinkTarget: (path: string) => callCommand<string>('wikilink_target', { path }),
  resolveLinkJump: (inner: string, from: string) => callCommand<LinkJump>('resolve_link_jump', { inner, from }),
  outgoingLinks: (text: string | TextPieces, from: string) => callCommand<OutgoingLink[]>('outgoing_links_of', { text, from }),
  createDocument: (dir: string, name: string) => callCommand<OpenedDocument>('create_document', { dir, name }),
  noteTemplates: (folder: string) => callCommand<NoteTemplate[]>('note_templates', { folder }),
  createDocumentWithContent: (dir: string, name: string, text: string) =>
    callCommand<OpenedDocument>('create_document_with_content', { dir, name, text }),
  resolveLocalImageAsset: (note: string, target: string) =>
    callCommand<string | null>('resolve_local_image_asset', { note, target }),
  vaultSettings: () => callCommand<SettingsView>('vault_settings'),
  saveVaultSettings: (settings: VaultSettings, base: string | null) =>
    callCommand<null>('save_vault_settings', { settings, base }),
  saveNoteSpaces: (spaces: NoteSpaces, base: string | null) => callCommand<null>('save_note_spaces', { spaces, base }),
  saveSettingsCopy: (base: string | null) => callCommand<null>('save_settings_copy', { base }),
  listAttachments: (note: string) => callCommand<AttachmentEntry[]>('list_attachments', { note }),
  attachmentBacklinks: (path: string, attachmentFolder: string) =>
    callCommand<Backlink[]>('attachment_backlinks', { path, attachmentFolder }),
  previewAttachmentMove: (from: string, to: string) =>
    callCommand<LinkUpdatePreview>('preview_attachment_move', { from, to }),
  followMovedDocument: () => callCommand<OpenedDocument | null>('follow_moved_document'),
  renameAttachmentWithLinks: (from: string, to: string) =>
    callCommand<MoveResult>('rename_attachment_with_links', { from, to }),
  saveAttachment: (note: string, name: string, mime: string, bytes: Uint8Array<ArrayBuffer> | ArrayBuffer) =>
    callCommand<SavedAttachment>('save_attachment', ...rawBody(bytes, { note, name, mime })),
  renameDocument: (from: string, toDir: string, name: string) =>
    callCommand<MovedItem>('rename_document', { from, toDir, name }),
  previewDocumentLinkUpdates: (from: string, toDir: string, name: string) =>
    callCommand<LinkUpdatePreview>('preview_document_link_updates', { from, toDir, name }),
  renameDocumentWithLinks: (from: string, toDir: string, name: string) =>
    callCommand<MoveResult>('rename_document_with_links', { from, toDir, name }),
  trashDocument: (path: string) => callCommand<null>('trash_document', { path }),
  previewAttachmentTrash: (path: string) => callCommand<LinkUpdatePreview>('preview_attachment_trash', { path }),
  trashAttachment: (path: string) => callCommand<null>('trash_attachment', { path }),
  unlinkedAttachments: () => callCommand<UnlinkedAttachment[]>('unlinked_attachments'),
  trashUnlinkedAttachments: (paths: string[]) => callCommand<string[]>('trash_unlinked_attachments', { paths }),
  duplicateDocument: (path: string) => callCommand<string>('duplicate_document', { path }),
  createFolder: (parent: string, name: string) => callCommand<string>('create_folder', { parent, name }),
  renameFolder: (from: string, toParent: string, name: string) =>
    callCommand<MovedItem>('rename_folder', { from, toParent, name }),
  previewFolderLinkUpdates: (from: string, toParent: string, name: string) =>
    callCommand<LinkUpdatePreview>('preview_folder_link_updates', { from, toParent, name }),
  renameFolderWithLinks: (from: string, toParent: string, name: string) =>
    callCommand<MoveResult>('rename_folder_with_links', { from, toParent, name }),
  previewManyLinkUpdates: (paths: string[], toDir: string) =>
    callCommand<LinkUpdatePreview>('preview_many_link_updates', { paths, toDir }),
  moveManyWithLinks: (paths: string[], toDir: string) => callCommand<MoveResult>('move_many_with_links', { paths, toDir }),
  copyIn: (dir: string, name: string, bytes: Uint8Array<ArrayBuffer> | ArrayBuffer) =>
    callCommand<string>('copy_in', ...rawBody(bytes, { dir, name })),
  trashFolder: (path: string) => callCommand<null>('trash_folder', { path }),
  folderInfo: (path: string) => callCommand<FolderInfo>('folder_info', { path }),
  resolveAttachment: (target: string, from: string, wikilink: boolean) =>
    callCommand<string | null>('resolve_attachment', { target, from, wikilink }),
  annotations: (path: string, text: string | TextPieces) => callCommand<Annotation[]>('annotations', { path, text }),
  changeAnnotation: (id: string, heads: string[], change: AnnotationChange) =>
    callCommand<null>('change_annotation', { id, heads, change }),
  favorites: () => callCommand<FavoriteEntry[]>('favorites'),
  attachmentLink: (note: string, path: string) => callCommand<string>('attachment_link', { note, path }),
  addFavorite: (path: string, kind: FavoriteKind) => callCommand<null>('add_favorite', { path, kind }),
  removeFavorite: (id: string) => callCommand<null>('remove_favorite', { id }),
  moveFavorite: (id: string, before: string | null) => callCommand<null>('move_favorite', { id, before }),
  openAttachment: (path: string) => callCommand<null>('open_attachment', { path }),
  revealInExplorer: (path: string) => callCommand<null>('reveal_in_explorer', { path }),
  copyFileToClipboard: (path: string) => callCommand<null>('copy_file_to_clipboard', { path }),
  singleFileDoc: () => callCommand<OpenedDocument | null>('single_file_doc'),
  fileTabs: () => callCommand<string[]>('file_tabs'),
  activeFileTab: () => callCommand<string | null>('active_file_tab'),
  activateFileTab: (path: string) => callCommand<OpenedDocument | null>('activate_file_tab', { path }),
  closeFileTab: (path: string) => callCommand<OpenedDocument | null>('close_file_tab', { path }),
  openFileWindow: (path: string) => callCommand<null>('open_file_window', { path }),
  checkExternal: (text: string | TextPieces) => callCommand<ExternalCheck>('check_external', { text }),
  lostEdit: () => callCommand<LostEdit | null>('lost_edit'),
  dismissLostEdit: () => callCommand<null>('dismiss_lost_edit'),
  history: () => callCommand<HistoryEntry[]>('history'),
  historyText: (id: string) => callCommand<string>('history_text', { id }),
  backlinks: (path: string) => callCommand<Backlink[]>('backlinks', { path }),
  searchNotes: (query: string, scoped = false) => callCommand<SearchHit[]>('search_notes', { query, scoped }),
  incomingLinks: (path: string) => callCommand<LinkCount>('incoming_links', { path }),
  reloadIfUntouched: (text: string) => callCommand<OpenedDocument | null>('reload_if_untouched', { text }),
  reloadFromDisk: (text: string) => callCommand<OpenedDocument | null>('reload_from_disk', { text }),
  overwriteWithMine: (text: string) => callCommand<SaveOutcome>('overwrite_with_mine', { text }),
} as const;

export type CoreApi = typeof CoreApi;
