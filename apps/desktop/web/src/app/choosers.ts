// The two native choosers of the vault window: a Markdown file outside the vault
// (opened in a file window) and a vault folder.

import { textOf } from './bridge';
import { CoreApi } from './core';
import { host } from './host';
import { appStore } from './store';
import { openVaultAt } from './vault';

export const FILE_OPEN_FAILED_PREFIX = '파일을 열지 못했습니다: ';

export async function openMarkdownFileDialog(): Promise<void> {
  try {
    const path = await host.chooseFile('Markdown 파일 열기', [{ name: 'Markdown', extensions: ['md', 'markdown'] }]);
    if (path === null) return;
    await CoreApi.openFileWindow(path);
  } catch (error) {
    appStore.getState().setProblem({ kind: 'failed', message: FILE_OPEN_FAILED_PREFIX + textOf(error) });
  }
}

export async function openVaultFolderDialog(): Promise<void> {
  let root: string | null;
  try {
    root = await host.chooseFolder('서재 폴더 열기');
  } catch (error) {
    appStore.getState().setProblem({ kind: 'failed', message: textOf(error) });
    return;
  }
  if (root !== null) await openVaultAt(root);
}
