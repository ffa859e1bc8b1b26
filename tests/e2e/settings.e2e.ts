// The vault's settings dialog in the real program: Ctrl+, and the explorer's gear open it, a
// new attachment folder is chosen and saved, and `.mirefolio/settings.json` holds exactly
// the merged members.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e } from './harness';
import { openVault, selenium, waitUntil, writeNotes } from './page';

const { By, Key, until } = selenium;

describe('vault settings', () => {
  e2e('the attachment folder chosen in the settings is written to settings.json, other members kept', async (app) => {
    const settingsFile = path.join(app.vault, '.mirefolio', 'settings.json');
    writeNotes(app.vault, {
      '노트.md': '# 노트\n',
      '첨부/.keep': '',
      '받은 글/생각.md': '생각\n',
      '.mirefolio/settings.json': '{"zeta":{"b":1},"attachmentFolderPath":"./","inboxFolder":"받은 글"}',
    });
    await openVault(app);
    const driver = app.driver;
    await driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
    const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="서재 설정"]')), 10_000);
    expect(await dialog.getText()).toContain('Obsidian이 없는 서재입니다. 여기서 바꿉니다.');
    const attachments = dialog.findElement(By.css('select[aria-label="첨부 폴더"]'));
    expect(await attachments.getAttribute('value')).toBe('./');
    expect(await dialog.findElement(By.css('select[aria-label="Inbox 폴더"]')).getAttribute('value')).toBe('받은 글');
    await attachments.findElement(By.xpath('./option[normalize-space(.)="첨부"]')).click();
    await dialog.findElement(By.xpath('.//button[normalize-space(.)="저장"]')).click();
    await waitUntil('the dialog to close', async () =>
      (await driver.findElements(By.css('[role="dialog"][aria-label="서재 설정"]'))).length === 0 ? true : undefined,
    );
    expect(fs.readFileSync(settingsFile, 'utf8')).toBe(
      [
        '{',
        '  "attachmentFolderPath": "첨부",',
        '  "inboxFolder": "받은 글",',
        '  "newFileFolderPath": "",',
        '  "newFileLocation": "current",',
        '  "trashOption": "local",',
        '  "zeta": {',
        '    "b": 1',
        '  }',
        '}',
        '',
      ].join('\n'),
    );

    // Opened again, the dialog shows what was saved.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
    const again = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="서재 설정"]')), 10_000);
    expect(await again.findElement(By.css('select[aria-label="첨부 폴더"]')).getAttribute('value')).toBe('첨부');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil('Escape to close it', async () =>
      (await driver.findElements(By.css('[role="dialog"][aria-label="서재 설정"]'))).length === 0 ? true : undefined,
    );
  });

  e2e('the explorer’s gear opens the settings dialog', async (app) => {
    writeNotes(app.vault, { '노트.md': '# 노트\n' });
    await openVault(app);
    const driver = app.driver;
    const gear = await driver.findElement(By.css('[data-mf-explorer-tree] button[aria-label="서재 설정"]'));
    expect(await gear.getAttribute('title')).toBe('서재 설정: 새 노트·서식·첨부·휴지통·수첩·자료와 생각 (Ctrl+,)');
    await gear.click();
    const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="서재 설정"]')), 10_000);
    expect(await dialog.getText()).toContain('Obsidian이 없는 서재입니다. 여기서 바꿉니다.');
  });
});
