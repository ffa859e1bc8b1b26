// File actions in the real program: notes made from the explorer's button, from a
// template and from a "[[" link, trashing into the system trash, and a name the core refuses.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e } from './harness';
import {
  confirmAs,
  dialogGone,
  dialogNamed,
  exists,
  menuEntry,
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
  selenium,
  typeAtEnd,
  waitForDisk,
  waitForOpenNote,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key, until } = selenium;

describe('file actions in the real window', () => {
  e2e('a note made with the explorer’s button is created empty, opened and takes typing', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { 'a.md': 'A' });
    await openVault(app);
    await driver.findElement(By.css('[data-mf-explorer-tree] button[aria-label="새 노트"]')).click();
    const dialog = await dialogNamed(driver, '새 노트');
    await typeName(dialog, '첫 메모');
    await confirmAs(dialog, '만들기');
    await dialogGone(driver);
    await waitUntil('the new note on disk', () => (exists(app, '첫 메모.md') ? true : undefined));
    expect(readNote(app.vault, '첫 메모.md')).toBe('');
    await waitUntil('the new note open', async () =>
      (await driver.findElement(row('첫 메모.md')).getAttribute('aria-current')) === 'page' ? true : undefined,
    );
    // It has the keyboard at once.
    await driver.actions().sendKeys('바로 적기').perform();
    await waitForDisk(app.vault, '첫 메모.md', '바로 적기');
  });

  e2e('a note made from a template gets its text with the title and the cursor in place', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, {
      '.mirefolio/settings.json': JSON.stringify({ templateFolder: '서식' }),
      '서식/회의.md': '# {{title}}\n\n참석: {{cursor}}\n\n할 일\n',
      '서식/일기.md': '# {{title}}\n',
    });
    await openVault(app);
    await driver.findElement(By.css('[data-mf-explorer-tree] button[aria-label="새 노트"]')).click();
    const dialog = await dialogNamed(driver, '새 노트');
    // The chooser comes once the vault's settings are read.
    const templates = await driver.wait(
      until.elementLocated(By.css('[role="dialog"] select[aria-label="새 노트 템플릿"]')),
      10_000,
    );
    await waitUntil('the templates', async () =>
      (await templates.findElements(By.css('option'))).length === 3 ? true : undefined,
    );
    await templates.findElement(By.xpath('.//option[normalize-space(.)="회의"]')).click();
    await typeName(dialog, '주간 회의');
    await confirmAs(dialog, '만들기');
    await dialogGone(driver);
    await waitUntil('the note from the template', () => (exists(app, '주간 회의.md') ? true : undefined));
    expect(readNote(app.vault, '주간 회의.md')).toBe('# 주간 회의\n\n참석: \n\n할 일\n');
    await waitUntil('the note in the editor', async () =>
      (await editorText(driver)) === '# 주간 회의\n\n참석: \n\n할 일\n' ? true : undefined,
    );
    // The cursor stands where the template said.
    await driver.actions().sendKeys('민지').perform();
    await waitForDisk(app.vault, '주간 회의.md', '# 주간 회의\n\n참석: 민지\n\n할 일\n');
  });

  e2e('"새 노트 만들기" in a "[[" link saves the link, creates the note in the note’s folder and opens it', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '글/a.md': 'A', 'b.md': 'B' });
    await openVault(app);
    await (await driver.wait(until.elementLocated(row('글')), 15_000)).click();
    await openFromExplorer(app, '글/a.md');
    await typeAtEnd(driver, ' [[새 노트');
    await waitUntil('the typed link', async () => ((await editorText(driver)) === 'A [[새 노트' ? true : undefined));
    const create = await waitUntil('the completion to offer creating the note', async () => {
      const found = await driver.findElements(By.css('.cm-tooltip-autocomplete li'));
      // A tooltip waits off screen until it has been measured.
      for (const li of found) if ((await li.getText()).startsWith('새 노트 만들기') && (await li.getRect()).y >= 0) return li;
      return undefined;
    });
    await create.click();
    await waitUntil('the new note on disk', () => (exists(app, '글/새 노트.md') ? true : undefined));
    expect(readNote(app.vault, '글/새 노트.md')).toBe('');
    expect(readNote(app.vault, '글/a.md')).toBe('A [[새 노트]]');
    await waitForOpenNote(driver, '글/새 노트.md');
    expect(await editorText(driver)).toBe('');
    // It has the keyboard at once.
    await driver.actions().sendKeys('이어 쓰기').perform();
    await waitForDisk(app.vault, '글/새 노트.md', '이어 쓰기');
    expect(vaultTree(app.vault)).toEqual(['b.md', '글/', '글/a.md', '글/새 노트.md']);
  });

  e2e('a note trashed with the system trash lands in the freedesktop trash, not deleted', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '.mirefolio/settings.json': JSON.stringify({ trashOption: 'system' }), '버릴.md': '버릴 글', '둘.md': '' });
    await openVault(app);
    await rightClick(driver, '버릴.md');
    await menuEntry(driver, '휴지통으로 보내기');
    const dialog = await dialogNamed(driver, '휴지통으로 보내기');
    expect(await dialog.getText()).toContain('이 노트를 휴지통으로 보냅니다. 이 PC의 Windows 휴지통에서 되살릴 수 있습니다.');
    await confirmAs(dialog, '휴지통으로');
    await dialogGone(driver);
    const trash = path.join(app.dataHome, 'Trash');
    await waitUntil('the note in the trash', () =>
      fs.existsSync(path.join(trash, 'files', '버릴.md')) ? true : undefined,
    );
    expect(exists(app, '버릴.md')).toBe(false);
    expect(fs.readFileSync(path.join(trash, 'files', '버릴.md'), 'utf8')).toBe('버릴 글');
    const info = fs.readFileSync(path.join(trash, 'info', '버릴.md.trashinfo'), 'utf8');
    expect(info).toContain(`Path=${encodeURI(path.join(app.vault, '버릴.md'))}`);
    expect(fs.existsSync(path.join(app.vault, '.trash'))).toBe(false);
    await waitUntil('the row gone', async () => ((await driver.findElements(row('버릴.md'))).length === 0 ? true : undefined));
  });

  e2e('a name the core refuses shows its Korean text in the dialog and changes nothing on disk', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { 'a.md': 'A' });
    await openVault(app);
    const before = vaultTree(app.vault);
    await driver.findElement(By.css('[data-mf-explorer-tree] button[aria-label="새 노트"]')).click();
    const dialog = await dialogNamed(driver, '새 노트');
    await typeName(dialog, 'con');
    await confirmAs(dialog, '만들기');
    await waitUntil('the error', async () => {
      const [alert] = await dialog.findElements(By.css('[role="alert"]'));
      return alert && (await alert.getText()) === 'Windows가 예약한 이름이라 쓸 수 없습니다: con' ? true : undefined;
    });
    expect((await driver.findElements(By.css('[role="dialog"][aria-label="새 노트"]'))).length).toBe(1);
    expect(vaultTree(app.vault)).toEqual(before);
    // Escape closes it, and still nothing was made.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await dialogGone(driver);
    expect(vaultTree(app.vault)).toEqual(before);
  });
});
