// Real-window journeys of attachments: a picture pasted from the system clipboard, files
// dropped on a note, the attachments panel renaming one with the note's link, the
// cleanup of unlinked files into the freedesktop trash, and revealing a file through
// the file manager on the session bus.

import * as fs from 'node:fs';
import * as path from 'node:path';
import * as zlib from 'node:zlib';
import type * as Selenium from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';
import { dialogGone, dialogNamed, menuEntry, rightClick } from './fileActionPage';
import {
  editorText,
  openFromExplorer,
  openVault,
  readNote,
  selenium,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key, until } = selenium;

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A small RGB picture as PNG bytes: 4×3 pixels of one colour. */
function png(): Buffer {
  const chunk = (type: string, data: Buffer): Buffer => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(4, 0);
  header.writeUInt32BE(3, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 3 }, () => Buffer.from([0, ...Array(4).fill([200, 40, 90]).flat()])));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const files = (dir: string) => fs.readdirSync(dir).filter((name) => !name.startsWith('.')).sort();

/** The pictures the editor draws: their address and whether they loaded. */
async function editorImages(driver: Selenium.WebDriver): Promise<{ src: string; loaded: boolean }[]> {
  return (await driver.executeScript(
    `return [...document.querySelectorAll('.cm-content img')].map((img) => ({ src: img.src, loaded: img.complete && img.naturalWidth > 0 }));`,
  )) as { src: string; loaded: boolean }[];
}

/** Puts the cursor at the end of the note. */
async function cursorAtEnd(driver: Selenium.WebDriver): Promise<void> {
  await driver.findElement(By.css('.cm-content')).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
}

async function openAttachmentsPanel(driver: Selenium.WebDriver): Promise<Selenium.WebElement> {
  await driver.findElement(By.css('button[aria-label="첨부 파일 패널 토글"]')).click();
  return driver.wait(until.elementLocated(By.css('[data-mf-attachments-panel]')), 10_000);
}

async function panelRows(driver: Selenium.WebDriver): Promise<string[]> {
  return (await driver.executeScript(
    `return [...document.querySelectorAll('[data-mf-attachments-panel] [aria-expanded]')].map((row) => row.textContent.slice(1));`,
  )) as string[];
}

async function panelButton(driver: Selenium.WebDriver, label: string): Promise<Selenium.WebElement> {
  return driver.wait(
    until.elementLocated(By.xpath(`//*[@data-mf-attachments-panel]//button[normalize-space(.)=${JSON.stringify(label)}]`)),
    10_000,
  );
}

// The element's text (the driver's visible text leaves out the contents of a scrolling box).
const shownText = async (element: Selenium.WebElement): Promise<string> => (await element.getAttribute('textContent')) ?? '';

async function dialogButton(dialog: Selenium.WebElement, label: string): Promise<Selenium.WebElement> {
  const button = await dialog.findElement(By.xpath(`.//button[normalize-space(.)=${JSON.stringify(label)}]`));
  await waitUntil(`"${label}" to be enabled`, async () => ((await button.isEnabled()) ? true : undefined));
  return button;
}

describe('attachments', () => {
  e2e('a picture pasted from the clipboard is stored beside the note, linked at the cursor and drawn', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '노트.md': '첫 줄\n' });
    const picture = path.join(path.dirname(app.vault), 'shot.png');
    fs.writeFileSync(picture, png());
    await openVault(app);
    await openFromExplorer(app, '노트.md');
    await cursorAtEnd(driver);
    await app.sessionHelper('clipboard', 'image/png', picture);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();

    const stored = await waitUntil('the picture in the vault', () =>
      files(app.vault).find((name) => /^image-\d+\.png$/.test(name)),
    );
    expect(fs.readFileSync(path.join(app.vault, stored))).toEqual(png());
    await waitUntil('the link in the editor', async () =>
      (await editorText(driver)) === `첫 줄\n![image](<${stored}>)` ? true : undefined,
    );
    await waitForDisk(app.vault, '노트.md', `첫 줄\n![image](<${stored}>)`);
    const [image] = await waitUntil('the picture drawn', async () => {
      const shown = await editorImages(driver);
      return shown.length === 1 && shown[0]!.loaded ? shown : undefined;
    });
    expect(image!.src.startsWith('data:image/png;base64,')).toBe(true);
  });

  e2e('two files dropped on a note are listed in the panel; renaming one there rewrites the note’s link', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { '.mirefolio/settings.json': JSON.stringify({ attachmentFolderPath: '첨부' }), '노트.md': '본문\n' });
    await openVault(app);
    await openFromExplorer(app, '노트.md');
    await cursorAtEnd(driver);
    // What the page sees of a drop from the file manager: the files on the drop's transfer.
    await driver.executeScript(
      `const content = document.querySelector('.cm-content');
       const data = new DataTransfer();
       data.items.add(new File(['%PDF-1.4 보고서'], 'report.pdf', { type: 'application/pdf' }));
       data.items.add(new File(['메모 내용'], 'memo.txt', { type: 'text/plain' }));
       const box = content.querySelector('.cm-line:last-child').getBoundingClientRect();
       const at = { bubbles: true, cancelable: true, dataTransfer: data, clientX: box.right - 2, clientY: box.top + box.height / 2 };
       content.dispatchEvent(new DragEvent('dragenter', at));
       content.dispatchEvent(new DragEvent('dragover', at));
       content.dispatchEvent(new DragEvent('drop', at));`,
    );
    const linked = '본문\n[report.pdf](<첨부/report.pdf>)\n[memo.txt](<첨부/memo.txt>)';
    await waitForDisk(app.vault, '노트.md', linked);
    expect(files(path.join(app.vault, '첨부'))).toEqual(['memo.txt', 'report.pdf']);
    expect(fs.readFileSync(path.join(app.vault, '첨부', 'report.pdf'), 'utf8')).toBe('%PDF-1.4 보고서');

    await openAttachmentsPanel(driver);
    await waitUntil('both files in the panel', async () =>
      JSON.stringify(await panelRows(driver)) === JSON.stringify(['memo.txt', 'report.pdf']) ? true : undefined,
    );
    await driver.findElement(By.xpath('//*[@data-mf-attachments-panel]//button[@aria-expanded][contains(., "memo.txt")]')).click();
    const name = await driver.wait(until.elementLocated(By.css('input[aria-label="첨부 파일 이름"]')), 10_000);
    await name.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('notes.txt').perform();
    await (await panelButton(driver, '영향 미리보기')).click();
    await waitUntil('the preview', async () =>
      (await driver.findElement(By.css('[data-mf-attachments-panel]')).getText()).includes('수정할 링크 1개 · 노트 1개')
        ? true
        : undefined,
    );
    await (await panelButton(driver, '첨부 이동·링크 갱신')).click();
    const renamed = '본문\n[report.pdf](<첨부/report.pdf>)\n[memo.txt](<첨부/notes.txt>)';
    await waitForDisk(app.vault, '노트.md', renamed);
    expect(files(path.join(app.vault, '첨부'))).toEqual(['notes.txt', 'report.pdf']);
    await waitUntil('the editor to show the rewritten link', async () =>
      (await editorText(driver)) === renamed ? true : undefined,
    );
    await waitUntil('the renamed file selected in the panel', async () =>
      (await driver.findElements(By.xpath('//*[@data-mf-attachments-panel]//button[@aria-expanded="true"][contains(., "notes.txt")]')))
        .length === 1
        ? true
        : undefined,
    );
  });

  e2e('the cleanup lists the unlinked files and sends the picked one to the freedesktop trash', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, {
      '.mirefolio/settings.json': JSON.stringify({ trashOption: 'system' }),
      '노트.md': '![](used.png)\n그림 stray.png 이야기\n',
      'used.png': png(),
      'unused.png': png(),
      'stray.png': png(),
    });
    await openVault(app);
    await openFromExplorer(app, '노트.md');
    await driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
    const settings = await dialogNamed(driver, '서재 설정');
    await (await dialogButton(settings, '링크 안 된 첨부 찾기…')).click();
    const dialog = await dialogNamed(driver, '링크 안 된 첨부 정리');
    await waitUntil('the found files', async () =>
      (await shownText(dialog)).includes('2개 가운데 0개 고름 · 이름이 적힌 것 1개') ? true : undefined,
    );
    expect(await shownText(dialog)).toContain('이름이 적힌 노트: 노트');
    await (await dialogButton(dialog, '모두 고르기')).click();
    await (await dialogButton(dialog, '1개 휴지통으로 보내기')).click();
    await (await dialogButton(dialog, '정말 1개를 휴지통으로')).click();
    await waitUntil('the message', async () =>
      (await shownText(dialog)).includes('1개를 휴지통으로 보냈습니다.') ? true : undefined,
    );
    const trash = path.join(app.dataHome, 'Trash');
    expect(fs.readFileSync(path.join(trash, 'files', 'unused.png'))).toEqual(png());
    expect(fs.readFileSync(path.join(trash, 'info', 'unused.png.trashinfo'), 'utf8')).toContain(
      `Path=${encodeURI(path.join(app.vault, 'unused.png'))}`,
    );
    expect(files(app.vault)).toEqual(['stray.png', 'used.png', '노트.md']);
    // The new scan still lists the mentioned file, picked by nobody.
    await waitUntil('the rescanned list', async () =>
      (await shownText(dialog)).includes('1개 가운데 0개 고름 · 이름이 적힌 것 1개') ? true : undefined,
    );
    await (await dialogButton(dialog, '닫기')).click();
    await dialogGone(driver);
    expect(readNote(app.vault, '노트.md')).toBe('![](used.png)\n그림 stray.png 이야기\n');
  });

  e2e('"탐색기에서 보기" asks the file manager on the session bus to show the file', async (app: AppUnderTest) => {
    const driver = app.driver;
    // The explorer lists attachments other than pictures.
    writeNotes(app.vault, { '노트.md': '[표](자료/표.pdf)\n', '자료/표.pdf': '%PDF-1.4' });
    await openVault(app);
    const record = path.join(path.dirname(app.vault), 'shown.txt');
    await app.sessionHelper('file-manager', record);
    await driver.findElement(By.css('nav[aria-label="탐색기"] [data-tree-path="자료"]')).click();
    await rightClick(driver, '자료/표.pdf');
    await menuEntry(driver, '탐색기에서 보기');
    const shown = await waitUntil('the file manager asked', () =>
      fs.existsSync(record) && fs.readFileSync(record, 'utf8') !== '' ? fs.readFileSync(record, 'utf8') : undefined,
    );
    expect(shown).toBe(`${new URL(`file://${path.join(app.vault, '자료', '표.pdf')}`).href}\n`);
    // The note's menu asks for the note the same way.
    await rightClick(driver, '노트.md');
    await menuEntry(driver, '탐색기에서 보기');
    await waitUntil('the second request', () => (fs.readFileSync(record, 'utf8').split('\n').length === 3 ? true : undefined));
    expect(fs.readFileSync(record, 'utf8').split('\n')[1]).toBe(new URL(`file://${path.join(app.vault, '노트.md')}`).href);
  });
});
