// Renames and moves in the real program that rewrite the links of other notes: from the
// context menu with the preview, by dragging a note onto a folder, and several items at once.

import { e2e } from './harness';
import {
  chooseFolder,
  confirmAs,
  dialogGone,
  dialogNamed,
  dragRow,
  exists,
  menuEntry,
  previewText,
  rightClick,
  typeName,
  vaultTree,
} from './fileActionPage';
import {
  editorText,
  openFromExplorer,
  openVault,
  readNote,
  row,
  saveState,
  selenium,
  typeAtEnd,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { Key, until } = selenium;

describe('renames and moves with links in the real window', () => {
  e2e('a note renamed from its menu rewrites the two notes that link to it and stays open', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '대상.md': '대상 본문', '가.md': '[[대상]] 참고', 'd/나.md': '앞 [[대상]] 뒤' });
    await openVault(app);
    await openFromExplorer(app, '대상.md');
    await rightClick(driver, '대상.md');
    await menuEntry(driver, '이름 바꾸기');
    const dialog = await dialogNamed(driver, '이름 바꾸기');
    await typeName(dialog, '새 대상');
    await confirmAs(dialog, '링크 미리보기');
    await waitUntil('the preview', async () =>
      (await previewText(dialog)).startsWith('다른 노트의 위키링크 2개를 고칩니다.') ? true : undefined,
    );
    const preview = await previewText(dialog);
    expect(preview.split('\n').sort()).toEqual(
      ['다른 노트의 위키링크 2개를 고칩니다.', 'd/나.md1개', '가.md1개', '각 수정 전 원문은 복구 지점에 보관합니다.'].sort(),
    );
    // Nothing has changed yet.
    expect(exists(app, '대상.md')).toBe(true);
    await confirmAs(dialog, '링크 갱신 후 변경');
    await dialogGone(driver);
    await waitForDisk(app.vault, '가.md', '[[새 대상]] 참고');
    await waitForDisk(app.vault, 'd/나.md', '앞 [[새 대상]] 뒤');
    expect(exists(app, '대상.md')).toBe(false);
    expect(readNote(app.vault, '새 대상.md')).toBe('대상 본문');
    await waitUntil('the renamed note open', async () =>
      (await driver.findElement(row('새 대상.md')).getAttribute('aria-current')) === 'page' &&
      (await editorText(driver)) === '대상 본문'
        ? true
        : undefined,
    );
    // Still the same note to type in, saved under its new name.
    await typeAtEnd(driver, ' 더');
    await waitForDisk(app.vault, '새 대상.md', '대상 본문 더');
    // The text is on disk before the save's answer reaches the page.
    await waitUntil('"저장됨"', async () => ((await saveState(driver)) === '저장됨' ? true : undefined));
  });

  e2e('a note dragged onto a folder moves there and the link to it is rewritten', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { 'd/대상.md': '대상', '가.md': '[[d/대상]] 참고', 'x/있음.md': '' });
    await openVault(app);
    await driver.wait(until.elementLocated(row('d')), 10_000).click();
    await driver.wait(until.elementLocated(row('d/대상.md')), 10_000);
    await dragRow(driver, 'd/대상.md', 'x');
    const dialog = await dialogNamed(driver, '다른 폴더로 옮기기');
    await confirmAs(dialog, '링크 미리보기');
    await waitUntil('the preview', async () => ((await previewText(dialog)).includes('가.md') ? true : undefined));
    await confirmAs(dialog, '링크 갱신 후 변경');
    await dialogGone(driver);
    await waitUntil('the note in x', () => (exists(app, 'x/대상.md') ? true : undefined));
    expect(exists(app, 'd/대상.md')).toBe(false);
    await waitUntil('the link rewritten', () => (readNote(app.vault, '가.md') !== '[[d/대상]] 참고' ? true : undefined));
    expect(readNote(app.vault, '가.md')).toBe('[[대상]] 참고');
  });

  e2e('several selected items move at once, their links rewritten', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, {
      'p/하나.md': '하나',
      'p/둘.md': '둘',
      'd/셋.md': '셋',
      '목록.md': '[[p/하나]] [[p/둘]] [[d/셋]]',
      'x/있음.md': '',
    });
    await openVault(app);
    // A click opens the folder and selects it; Ctrl-clicks take it out and the three in.
    await driver.wait(until.elementLocated(row('p')), 10_000).click();
    for (const target of ['p', 'p/하나.md', 'p/둘.md', 'd']) {
      const element = await driver.wait(until.elementLocated(row(target)), 10_000);
      await driver.actions().keyDown(Key.CONTROL).click(element).keyUp(Key.CONTROL).perform();
    }
    await rightClick(driver, 'p/둘.md');
    await menuEntry(driver, '3개 다른 폴더로 옮기기');
    const dialog = await dialogNamed(driver, '여러 개 옮기기');
    await chooseFolder(dialog, 'x');
    await confirmAs(dialog, '링크 미리보기');
    // The link into the moved folder keeps working as written.
    await waitUntil('the preview', async () =>
      (await previewText(dialog)) ===
      '다른 노트의 위키링크 2개를 고칩니다. 1개는 그대로 연결되어 둡니다.\n목록.md2개\n각 수정 전 원문은 복구 지점에 보관합니다.'
        ? true
        : undefined,
    );
    await confirmAs(dialog, '링크 갱신 후 변경');
    await dialogGone(driver);
    await waitUntil('all three in x', () =>
      ['x/하나.md', 'x/둘.md', 'x/d/셋.md'].every((name) => exists(app, name)) ? true : undefined,
    );
    expect(vaultTree(app.vault)).toEqual(['p/', 'x/', 'x/d/', 'x/d/셋.md', 'x/둘.md', 'x/있음.md', 'x/하나.md', '목록.md'].sort());
    await waitUntil('the links rewritten', () =>
      readNote(app.vault, '목록.md') !== '[[p/하나]] [[p/둘]] [[d/셋]]' ? true : undefined,
    );
    expect(readNote(app.vault, '목록.md')).toBe('[[하나]] [[둘]] [[d/셋]]');
  });
});
