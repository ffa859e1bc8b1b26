// The file-operation dialog as data: the texts of each kind, which rows a kind has,
// the first values, the folders it may choose, when it may be confirmed, the
// template groups and the text of a new note.

import type { FileAction, FileActionKind, NewNoteTemplate } from '../../app/fileActions';
import { applyQuoteTemplate } from '../../app/quoting';
import { baseName, noteTitle, parentPath } from '../../app/paths';
import type { NoteTemplate, TrashLocation } from '../../app/types';
import { compareKorean } from '../controls';

export interface KindTexts {
  title: string;
  /** The confirm button's label; the link-aware kinds show the link labels instead. */
  confirm: string;
}

export const FileActionTexts: Readonly<Record<FileActionKind, KindTexts>> = {
  new: { title: '새 노트', confirm: '만들기' },
  newFolder: { title: '새 폴더', confirm: '만들기' },
  rename: { title: '이름 바꾸기', confirm: '바꾸기' },
  move: { title: '다른 폴더로 옮기기', confirm: '옮기기' },
  trash: { title: '휴지통으로 보내기', confirm: '휴지통으로' },
  renameFolder: { title: '폴더 이름 바꾸기', confirm: '바꾸기' },
  moveFolder: { title: '폴더 옮기기', confirm: '옮기기' },
  trashFolder: { title: '폴더를 휴지통으로 보내기', confirm: '휴지통으로' },
  moveMany: { title: '여러 개 옮기기', confirm: '옮기기' },
  trashMany: { title: '여러 개를 휴지통으로 보내기', confirm: '휴지통으로' },
  trashAttachment: { title: '첨부 파일을 휴지통으로 보내기', confirm: '휴지통으로' },
};

export const PREVIEW_LABEL = '링크 미리보기';
export const EXECUTE_LABEL = '링크 갱신 후 변경';
export const RECENT_TEMPLATE_LIMIT = 5;
export const BLANK_TEMPLATE = 'blank';

const nameKinds: readonly FileActionKind[] = ['new', 'newFolder', 'rename', 'renameFolder'];
const destinationKinds: readonly FileActionKind[] = ['new', 'newFolder', 'move', 'moveFolder', 'moveMany'];
const linkAwareKinds: readonly FileActionKind[] = ['rename', 'move', 'renameFolder', 'moveFolder', 'moveMany'];
const moveKinds: readonly FileActionKind[] = ['move', 'moveFolder', 'moveMany'];
const manyKinds: readonly FileActionKind[] = ['moveMany', 'trashMany'];

export const isNameKind = (kind: FileActionKind) => nameKinds.includes(kind);
export const isDestinationKind = (kind: FileActionKind) => destinationKinds.includes(kind);
export const isLinkAwareKind = (kind: FileActionKind) => linkAwareKinds.includes(kind);
export const isMoveKind = (kind: FileActionKind) => moveKinds.includes(kind);
export const isManyKind = (kind: FileActionKind) => manyKinds.includes(kind);

/** The confirm button's label: a link-aware kind previews first, then carries out. */
export function confirmLabel(kind: FileActionKind, previewed: boolean): string {
  if (!isLinkAwareKind(kind)) return FileActionTexts[kind].confirm;
  return previewed ? EXECUTE_LABEL : PREVIEW_LABEL;
}

/** The parent folder every path shares, else the vault's top. */
export function commonParent(paths: readonly string[]): string {
  const parents = new Set(paths.map(parentPath));
  return parents.size === 1 ? [...parents][0]! : '';
}

export function initialName(action: FileAction): string {
  switch (action.kind) {
    case 'new':
      return '제목 없음';
    case 'newFolder':
      return '새 폴더';
    case 'renameFolder':
    case 'moveFolder':
    case 'trashFolder':
    case 'trashAttachment':
      return baseName(action.path);
    case 'moveMany':
    case 'trashMany':
      return '';
    default:
      return noteTitle(action.path);
  }
}

/** The folder the action's items are in now (for `new` and `newFolder`: where it makes them). */
export function currentFolder(action: FileAction): string {
  switch (action.kind) {
    case 'new':
    case 'newFolder':
      return action.dir;
    case 'moveMany':
    case 'trashMany':
      return commonParent(action.paths);
    default:
      return parentPath(action.path);
  }
}

export function initialDestination(action: FileAction): string {
  const toDir = 'toDir' in action ? action.toDir : undefined;
  return toDir ?? currentFolder(action);
}

const isBelow = (folder: string, moved: string) => folder === moved || folder.startsWith(`${moved}/`);

/** "" and the listing's folders, without the folders being moved and what lies below them. */
export function folderChoices(action: FileAction, folders: readonly string[]): string[] {
  const moved =
    action.kind === 'moveFolder'
      ? [action.path]
      : action.kind === 'moveMany'
        ? action.paths.filter((path) => folders.includes(path))
        : [];
  return ['', ...folders.filter((folder) => !moved.some((path) => isBelow(folder, path)))];
}

/** The recent move folders a move kind offers: those still among its choices. */
export function recentChoices(action: FileAction, recent: readonly string[], choices: readonly string[]): string[] {
  if (!isMoveKind(action.kind)) return [];
  return recent.filter((folder) => choices.includes(folder));
}

/** Whether the confirm button is disabled. */
export function confirmDisabled(action: FileAction, busy: boolean, destination: string): boolean {
  if (busy) return true;
  const staysPut = destination === currentFolder(action);
  switch (action.kind) {
    case 'move':
    case 'moveFolder':
      return staysPut;
    case 'moveMany':
      // Items from different folders may be gathered anywhere, also at the top.
      return new Set(action.paths.map(parentPath)).size === 1 && staysPut;
    default:
      return false;
  }
}

export function folderOptionLabel(folder: string): string {
  return folder === '' ? '(맨 위)' : folder;
}

/** The paths of a many kind as listed: folders with a trailing "/". */
export function manyLines(paths: readonly string[], folders: readonly string[]): string[] {
  return paths.map((path) => (folders.includes(path) ? `${path}/` : path));
}

export function trashPlaceText(trash: TrashLocation): string {
  return trash === 'vault'
    ? '서재 안 .trash 폴더에서 되살릴 수 있습니다 (다른 기기에서도).'
    : '이 PC의 Windows 휴지통에서 되살릴 수 있습니다.';
}

/** The chooser's two template groups: the recently used ones in stored order, then the rest by name. */
export function templateGroups(
  templates: readonly NoteTemplate[],
  recentPaths: readonly string[],
): { recent: NoteTemplate[]; others: NoteTemplate[] } {
  const recent = recentPaths
    .map((path) => templates.find((template) => template.path === path))
    .filter((template): template is NoteTemplate => template !== undefined);
  const others = templates
    .filter((template) => !recent.includes(template))
    .sort((a, b) => compareKorean(a.name, b.name));
  return { recent, others };
}

export function withRecentTemplate(list: readonly string[], path: string): string[] {
  return [path, ...list.filter((entry) => entry !== path)].slice(0, RECENT_TEMPLATE_LIMIT);
}

/** The source link target when `wikilink_target` fails: the path without ".md". */
export function fallbackTarget(source: string): string {
  return source.replace(/\.md$/i, '');
}

const CURSOR_FIELD = '{{cursor}}';

/**
 * The new note's text and cursor from a template and a source link target; null
 * (an empty note) when there is neither.
 */
export function buildNoteContent(
  template: NoteTemplate | null,
  name: string,
  target: string | null,
): NewNoteTemplate | null {
  if (template === null && target === null) return null;
  let text = template?.text ?? '';
  if (target !== null) text = applyQuoteTemplate(text, target);
  const title = name.trim().replace(/\.md$/i, '').trim();
  text = text.split('{{title}}').join(title).split('{{source}}').join('');
  const at = text.indexOf(CURSOR_FIELD);
  text = text.split(CURSOR_FIELD).join('');
  return { text, cursor: at < 0 ? text.length : at };
}
