// The JSON shapes the core's commands answer, as the page reads them.

export type ReadOnlyReason =
  | 'utf16'
  | 'notUtf8'
  | 'containsNul'
  | 'readOnlyAttribute'
  | 'storageCannotModify';

export interface OpenedDocument {
  path: string;
  text: string;
  readOnly: ReadOnlyReason | null;
}

export interface FileEntry {
  path: string;
  modifiedMs: number | null;
  createdMs: number | null;
}

export interface ConflictCopy {
  path: string;
  original: string;
  source: string;
}

export type FavoriteKind = 'note' | 'folder';

export interface FavoriteEntry {
  id: string;
  path: string;
  kind: FavoriteKind;
  exists: boolean;
}

export interface VaultListing {
  files: FileEntry[];
  folders: string[];
  attachments: string[];
  favorites: FavoriteEntry[];
  orphaned: string[];
  conflictCopies: ConflictCopy[];
}

export type StarterKind = 'fresh' | 'tour';

export interface StarterVault {
  root: string;
  firstNote: string;
}

export type NewNoteLocation =
  | { kind: 'root' }
  | { kind: 'current' }
  | { kind: 'folder'; folder: string };

export type TrashLocation = 'system' | 'vault';

export interface VaultSettings {
  attachmentFolder: string;
  newNote: NewNoteLocation;
  templateFolder: string | null;
  trash: TrashLocation;
}

export interface NoteSpaces {
  slipBoxFolder: string | null;
  inboxFolder: string | null;
  quickMemoFolder: string | null;
}

export interface SettingsView {
  source: 'obsidian' | 'mirefolio';
  settings: VaultSettings;
  spaces: NoteSpaces;
  savedCopy: VaultSettings | null;
  base: string | null;
}

export interface NoteTemplate {
  path: string;
  name: string;
  text: string;
}

export interface MovedItem {
  path: string;
  doc: OpenedDocument | null;
}

export type SaveOutcome =
  | { kind: 'unchanged' }
  | { kind: 'saved'; point: boolean }
  | { kind: 'conflict'; deleted: boolean }
  | { kind: 'locked' }
  | { kind: 'readOnly'; reason: ReadOnlyReason }
  | { kind: 'replaceIncomplete'; temp: string }
  | { kind: 'failed'; message: string }
  | { kind: 'noDocument' };

export type ExternalCheck =
  | { kind: 'skipped' }
  | { kind: 'unchanged' }
  | { kind: 'changed'; edited: boolean; lost: boolean }
  | { kind: 'missing'; edited: boolean };

export interface LostEdit {
  text: string;
  missing: number[];
  savedMs: number;
}

export interface HistoryEntry {
  id: string;
  kind: 'recoveryPoint' | 'conflictCopy';
  createdMs: number;
  len: number;
  elsewhere: boolean;
}

export interface LinkJump {
  path: string | null;
  heading: string | null;
}

export interface OutgoingLink {
  path: string | null;
  target: string;
  headings: string[];
  links: number;
}

export interface LinkUpdateItem {
  path: string;
  links: number;
}

export interface LinkUpdatePreview {
  items: LinkUpdateItem[];
  links: number;
  unchanged_links: number;
  image_links: number;
  kept_images: number;
  own_links: number;
}

export interface MoveResult {
  moved: MovedItem;
  links: number;
  warning: string | null;
}

export interface LinkCount {
  notes: number;
  links: number;
}

export interface FolderInfo {
  notes: number;
  links: LinkCount;
}

export interface Backlink {
  path: string;
  links: number;
  lines: string[];
}

export interface SearchHit {
  path: string;
  snippet: string;
  highlights: [number, number][];
}

export interface AttachmentEntry {
  path: string;
  name: string;
}

export interface SavedAttachment {
  path: string;
  link: string;
}

export interface UnlinkedAttachment {
  path: string;
  mentioned_in: string | null;
}

export type AnnotationChange = 'resolve' | 'reopen';

export interface Annotation {
  id: string;
  kind: 'comment' | 'suggestion' | 'question';
  state: 'open' | 'resolved' | 'applied';
  comment: string;
  suggestion: string | null;
  quote: string;
  from: number | null;
  to: number | null;
  orphaned: boolean;
  createdMs: number;
  device: string;
  heads: string[];
}
