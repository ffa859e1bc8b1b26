// Annotations in the real window: event files written into the vault as the phone would
// write them appear highlighted in the open note and listed in the side panel; one is
// resolved and reopened there, each change landing as an event file of its own.

import { createHash } from 'node:crypto';
import * as fs from 'node:fs';
import * as path from 'node:path';
import type * as Selenium from 'selenium-webdriver';
import { e2e, type AppUnderTest } from './harness';
import { openFromExplorer, openVault, selenium, waitUntil, writeNotes } from './page';

const { By, Key, until } = selenium;

const NOTE = '첨삭.md';
const TEXT = '첫 문단입니다.\n\n고칠 곳이 여기 있습니다.\n';
const KEPT = '01KCAAAA00000000000000KEPT';
const LOST = '01KCAAAA00000000000000GVNE';

/** A "created" event as another writer lays it out (members in key order). */
function createdEvent(annotationId: string, eventId: string, fields: { quote: string; type: string; comment: string; suggestion?: string }) {
  const position = Math.max(0, TEXT.indexOf(fields.quote));
  const found = TEXT.includes(fields.quote);
  return {
    anchor: {
      position,
      prefix: found ? TEXT.slice(Math.max(0, position - 2), position) : '',
      quote: fields.quote,
      suffix: found ? TEXT.slice(position + fields.quote.length, position + fields.quote.length + 3) : '',
    },
    annotationId,
    author: { type: 'human' },
    basedOn: [],
    comment: fields.comment,
    createdAt: Date.UTC(2026, 11, 18, 9),
    device: 'mobile',
    document: { contentHash: createHash('sha256').update(TEXT).digest('hex'), fileName: NOTE, path: NOTE },
    event: 'created',
    eventId,
    schemaVersion: 1,
    ...(fields.suggestion === undefined ? {} : { suggestion: fields.suggestion }),
    type: fields.type,
  };
}

function annotationEvents(app: AppUnderTest): Record<string, unknown>[] {
  const folder = path.join(app.vault, '.mirefolio', 'annotations');
  return fs
    .readdirSync(folder)
    .sort()
    .map((name) => JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8')) as Record<string, unknown>);
}

async function highlighted(driver: Selenium.WebDriver): Promise<string[]> {
  return (await driver.executeScript(
    `return [...document.querySelectorAll('.cm-content [data-annotation]')].map((el) => el.dataset.annotation + ' ' + el.textContent);`,
  )) as string[];
}

async function waitForHighlights(driver: Selenium.WebDriver, expected: string[]): Promise<void> {
  await waitUntil(`the highlights ${JSON.stringify(expected)}`, async () =>
    JSON.stringify(await highlighted(driver)) === JSON.stringify(expected) ? true : undefined,
  );
}

const item = (id: string) => By.css(`[data-side-panel] [data-mf-annotation-item="${id}"]`);

async function pressIn(driver: Selenium.WebDriver, id: string, label: string): Promise<void> {
  const row = await driver.wait(until.elementLocated(item(id)), 10_000);
  await row.findElement(By.xpath(`.//button[normalize-space(.)=${JSON.stringify(label)}]`)).click();
}

describe('annotations in the real window', () => {
  e2e('annotations from the phone are highlighted and listed; one is resolved and reopened', async (app) => {
    const driver = app.driver;
    writeNotes(app.vault, { [NOTE]: TEXT });
    await openVault(app);
    await openFromExplorer(app, NOTE);
    expect(await driver.findElements(By.css('button[aria-label="첨삭 패널 토글"]'))).toEqual([]);

    // Copied in as the phone's sync would; the folder watcher's event brings them.
    writeNotes(app.vault, {
      [`.mirefolio/annotations/${KEPT}.annotation.json`]: JSON.stringify(
        createdEvent(KEPT, KEPT, { quote: '고칠 곳', type: 'comment', comment: '여기를 <b>다듬기</b>' }),
        null,
        2,
      ),
      [`.mirefolio/annotations/${LOST}.annotation.json`]: JSON.stringify(
        createdEvent(LOST, LOST, { quote: '지운 문장', type: 'suggestion', comment: '', suggestion: '새 문장' }),
        null,
        2,
      ),
    });
    await waitForHighlights(driver, [`${KEPT} 고칠 곳`]);
    const toggle = await driver.wait(until.elementLocated(By.css('button[aria-label="첨삭 패널 토글"]')), 10_000);
    expect(await toggle.getAttribute('title')).toBe('열린 첨삭 2개');

    // Ctrl-click on the passage opens the panel on its tab with the annotation marked.
    const passage = await driver.findElement(By.css(`.cm-content [data-annotation="${KEPT}"]`));
    await driver.actions().keyDown(Key.CONTROL).click(passage).keyUp(Key.CONTROL).perform();
    const kept = await driver.wait(until.elementLocated(item(KEPT)), 10_000);
    await waitUntil('the annotation marked active', async () =>
      ((await kept.getAttribute('class')) ?? '').includes('bg-mf-selection') ? true : undefined,
    );
    expect(await toggle.getAttribute('aria-pressed')).toBe('true');
    // Text content: the driver's visible text leaves out the clamped quote.
    const keptText = await kept.getAttribute('textContent');
    expect(keptText).toContain('의견');
    expect(keptText).toContain('· 폰');
    expect(keptText).toContain('고칠 곳');
    expect(keptText).toContain('여기를 <b>다듬기</b>');
    const lostText = await driver.findElement(item(LOST)).getAttribute('textContent');
    expect(lostText).toContain('수정 제안');
    expect(lostText).toContain('· 위치를 잃음');
    expect(lostText).toContain('→ 새 문장');
    expect(await driver.findElement(item(LOST)).findElement(By.css('button')).isEnabled()).toBe(false);

    // Resolved: the highlight goes, the panel hides it, the change is an event file of its own.
    await pressIn(driver, KEPT, '해결');
    await waitForHighlights(driver, []);
    await waitUntil('the toggle counting one', async () =>
      (await toggle.getAttribute('title')) === '열린 첨삭 1개' ? true : undefined,
    );
    expect(await driver.findElements(item(KEPT))).toEqual([]);
    const resolved = annotationEvents(app).find((event) => event.event === 'resolved');
    expect(resolved).toMatchObject({ annotationId: KEPT, basedOn: [KEPT], device: 'desktop', schemaVersion: 1 });

    // Reopened from the hidden list: the highlight comes back.
    await driver.findElement(By.xpath('//*[@data-side-panel]//button[normalize-space(.)="해결한 것 1개 보기"]')).click();
    await pressIn(driver, KEPT, '다시 열기');
    await waitForHighlights(driver, [`${KEPT} 고칠 곳`]);
    const reopened = annotationEvents(app).find((event) => event.event === 'reopened');
    expect(reopened).toMatchObject({ annotationId: KEPT, basedOn: [resolved!.eventId], device: 'desktop' });
    expect(await toggle.getAttribute('title')).toBe('열린 첨삭 2개');
  });
});
