// The explorer's right-click menus: of a note, of a folder, and of a selection of
// several items. Every change of files is asked of the file-operation dialog.

import { textOf } from '../../app/bridge';
import { copyAttachmentLink } from '../../app/attachments';
import {
  copyFileToClipboardAction,
  duplicateNote,
  openAttachmentAction,
  revealInExplorerAction,
  type ActionResult,
  type FileAction,
} from '../../app/fileActions';
import { openInReference } from '../../app/navigation';
import { baseName } from '../../app/paths';
import { appStore } from '../../app/store';
import { newNoteFolderFor } from '../../app/vault';
import type { MenuItem } from '../ContextMenu';
import { itemPath, type ExplorerItem } from './explorerTree';
import { favoriteMenuItem } from './favorites';

export const COPY_FAILED_PREFIX = '복사하지 못했습니다: ';

/** Writes the paths, one a line, to the clipboard. */
export async function copyPaths(paths: readonly string[]): Promise<void> {
  try {
    await navigator.clipboard.writeText(paths.join('\n'));
  } catch (error) {
    appStore.getState().setProblem({ kind: 'failed', message: COPY_FAILED_PREFIX + textOf(error) });
  }
}

/** A failed action becomes the page's problem. */
export function reportFailure(result: ActionResult): void {
  if (!result.ok) appStore.getState().setProblem({ kind: 'failed', message: result.message });
}

type Open = (action: FileAction) => void;

const revealEntry = (path: string): MenuItem => ({
  label: '탐색기에서 보기',
  run: () => void revealInExplorerAction(path),
});

export function noteMenu(path: string, open: Open): MenuItem[] {
  return [
    { label: '참조로 열기', run: () => openInReference(path) },
    favoriteMenuItem(path, 'note'),
    { label: '이 노트를 출처로 새 노트', run: () => open({ kind: 'new', dir: newNoteFolderFor(path), source: path }) },
    { label: '이름 바꾸기', hint: 'F2', run: () => open({ kind: 'rename', path }) },
    { label: '다른 폴더로 옮기기', run: () => open({ kind: 'move', path }) },
    { label: '사본 만들기', run: () => void duplicateNote(path).then(reportFailure) },
    { label: '경로 복사', run: () => void copyPaths([path]) },
    revealEntry(path),
    { label: '휴지통으로 보내기', hint: 'Delete', run: () => open({ kind: 'trash', path }) },
  ];
}

export const fileCopiedNotice = (path: string): string =>
  `${baseName(path)} 파일을 복사했습니다. Windows 탐색기나 다른 프로그램에 붙여 넣으세요.`;

export function attachmentMenu(path: string, open: Open): MenuItem[] {
  return [
    { label: '기본 프로그램으로 열기', run: () => void openAttachmentAction(path) },
    { label: '링크 복사', hint: 'Ctrl+C', run: () => void copyAttachmentLink(path) },
    { label: '경로 복사', run: () => void copyPaths([path]) },
    {
      label: '파일 복사 (다른 곳에 붙여 넣기)',
      run: () =>
        void copyFileToClipboardAction(path).then((copied) => {
          if (copied) appStore.getState().setProblem({ kind: 'notice', message: fileCopiedNotice(path) });
        }),
    },
    revealEntry(path),
    { label: '휴지통으로 보내기', hint: 'Delete', run: () => open({ kind: 'trashAttachment', path }) },
  ];
}

/** A folder's menu; the vault's top and the tree's base folder get only the two new-item entries. */
export function folderMenu(path: string, baseFolder: string, open: Open): MenuItem[] {
  const make: MenuItem[] = [
    { label: '여기에 새 노트', run: () => open({ kind: 'new', dir: path }) },
    { label: '여기에 새 폴더', run: () => open({ kind: 'newFolder', dir: path }) },
  ];
  if (path === '' || path === baseFolder) return make;
  return [
    ...make,
    favoriteMenuItem(path, 'folder'),
    { label: '폴더 이름 바꾸기', hint: 'F2', run: () => open({ kind: 'renameFolder', path }) },
    { label: '폴더 옮기기', run: () => open({ kind: 'moveFolder', path }) },
    { label: '경로 복사', run: () => void copyPaths([path]) },
    revealEntry(path),
    { label: '폴더를 휴지통으로', hint: 'Delete', run: () => open({ kind: 'trashFolder', path }) },
  ];
}

/** The notes and folders of a selection (attachments are not moved or trashed with it). */
export function notesAndFolders(items: readonly ExplorerItem[]): string[] {
  return items.filter((item) => !('attachment' in item)).map(itemPath);
}

export function selectionMenu(items: readonly ExplorerItem[], open: Open): MenuItem[] {
  const paths = notesAndFolders(items);
  const n = paths.length;
  const entries: MenuItem[] = [];
  if (n > 0) entries.push({ label: `${n}개 다른 폴더로 옮기기`, run: () => open({ kind: 'moveMany', paths }) });
  entries.push({ label: '경로 복사', run: () => void copyPaths(items.map(itemPath)) });
  if (n > 0) entries.push({ label: `${n}개 휴지통으로`, hint: 'Delete', run: () => open({ kind: 'trashMany', paths }) });
  return entries;
}
