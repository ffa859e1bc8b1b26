// The side panel in the real program: opening it widens the window instead of squeezing
// the editor, as far as the screen has room and never past its edge, and its dragged width
// outlives a restart; where the window cannot grow, the columns that fit share it. The
// links tab lists the notes linking to the open note with their lines and the notes it
// links to; the outline scrolls the editor and follows the cursor; Ctrl+F finds with a
// count and steps.

import type * as Selenium from 'selenium-webdriver';
import { TEST_TIMEOUT_MS, e2e, type AppUnderTest } from './harness';
import {
  hostCall,
  openFromExplorer,
  openVault,
  restart,
  selenium,
  sleep,
  storageWritten,
  waitForOpenNote,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key, Origin, until } = selenium;

const panel = By.css('[data-side-panel]');

async function widthOf(driver: Selenium.WebDriver, selector: string): Promise<number> {
  return (await driver.executeScript(
    'return Math.round(document.querySelector(arguments[0])?.getBoundingClientRect().width ?? -1);',
    selector,
  )) as number;
}

async function innerWidth(driver: Selenium.WebDriver): Promise<number> {
  return ((await hostCall(driver, 'window_state')) as { innerWidth: number }).innerWidth;
}

/**
 * The window's outer left edge and inner width (device px), once the page is laid out for that
 * width: the widening's pin is gone and the page has taken the window's width. Until then the
 * panel's opening or closing is still going on (and a toggle pressed meanwhile is ignored).
 */
async function settledPlacement(driver: Selenium.WebDriver): Promise<[number, number] | null> {
  const state = (await hostCall(driver, 'window_state')) as { x: number; innerWidth: number; scale: number };
  const settled = (await driver.executeScript(
    'return window.innerWidth === arguments[0] && document.getElementById("root")?.style.width === "";',
    state.innerWidth / state.scale,
  )) as boolean;
  return settled ? [state.x, state.innerWidth] : null;
}

async function waitForInnerWidth(driver: Selenium.WebDriver, width: number): Promise<void> {
  await waitUntil(`the window to be ${width} px wide, the page laid out for it`, async () =>
    (await settledPlacement(driver))?.[1] === width ? true : undefined,
  );
}

interface Columns {
  /** The page's width and the window's, in CSS px: a page wider than its window is cut off. */
  page: number;
  window: number;
  /** Left and right edges of each column shown, null for one not shown. */
  explorer: [number, number] | null;
  editor: [number, number] | null;
  panel: [number, number] | null;
}

async function columns(driver: Selenium.WebDriver): Promise<Columns> {
  return (await driver.executeScript(
    `const edges = (selector) => {
       const element = document.querySelector(selector);
       if (!element) return null;
       const box = element.getBoundingClientRect();
       return [Math.round(box.left), Math.round(box.right)];
     };
     return { page: document.documentElement.scrollWidth, window: window.innerWidth,
       explorer: edges('[data-mf-explorer]'), editor: edges('[data-mf-editor-column]'), panel: edges('[data-side-panel]') };`,
  )) as Columns;
}

/** The window's outer left edge and its inner width, in device px. */
async function placement(driver: Selenium.WebDriver): Promise<[number, number]> {
  const state = (await hostCall(driver, 'window_state')) as { x: number; innerWidth: number };
  return [state.x, state.innerWidth];
}

async function placeWindow(driver: Selenium.WebDriver, x: number, width: number, height = 700): Promise<void> {
  await driver.manage().window().setRect({ x, y: 0, width, height });
  await waitForPlacement(driver, `the window placed at ${x}`, x, width);
}

async function waitForPlacement(driver: Selenium.WebDriver, what: string, x: number, width: number): Promise<void> {
  await waitUntil(`${what}: the window at ${x} and ${width} px wide, the page laid out for it`, async () =>
    (await settledPlacement(driver))?.join() === [x, width].join() ? true : undefined,
  );
}

async function closePanel(driver: Selenium.WebDriver): Promise<void> {
  await driver.findElement(By.css('[data-side-panel] button[aria-label="패널 닫기"]')).click();
  await waitForPanelGone(driver);
}

// Asked in the page: an element handle for a panel on its way out of the page goes stale.
async function waitForPanelGone(driver: Selenium.WebDriver): Promise<void> {
  await waitUntil(
    'the panel gone',
    async () => ((await driver.executeScript('return document.querySelector("[data-side-panel]") === null')) ? true : undefined),
    5_000,
  );
}

async function textOf(element: Selenium.WebElement): Promise<string> {
  return (await element.getAttribute('textContent')) ?? '';
}

async function toggle(driver: Selenium.WebDriver, label: string): Promise<void> {
  await (await driver.wait(until.elementLocated(By.css(`button[aria-label="${label}"]`)), 10_000)).click();
}

async function openNoteVault(app: AppUnderTest, notes: Record<string, string>, open: string): Promise<void> {
  writeNotes(app.vault, notes);
  await openVault(app);
  await openFromExplorer(app, open);
}

/** The rows of a links section, each its shown text. */
async function rowTexts(driver: Selenium.WebDriver, kind: 'backlink' | 'outgoing'): Promise<string[]> {
  const rows = await driver.findElements(By.css(`[data-side-panel] [data-mf-${kind}] > button`));
  return Promise.all(rows.map(textOf));
}

describe('the side panel', () => {
  e2e(
    'opens beside the editor by widening the window, gives the width back on closing, and keeps a dragged width after a restart',
    async (app) => {
      let driver = app.driver;
      // The screen is 1280 px wide: room for the panel's 320 px beside a 960 px window.
      await driver.manage().window().setRect({ x: 0, y: 0, width: 960, height: 700 });
      await openNoteVault(app, { '노트.md': '# 노트\n\n본문\n' }, '노트.md');
      await waitForInnerWidth(driver, 960);
      const editorBefore = await widthOf(driver, '[data-mf-editor-column]');

      await toggle(driver, '백링크 패널 토글');
      await driver.wait(until.elementLocated(panel), 10_000);
      await waitForInnerWidth(driver, 1280);
      expect(await widthOf(driver, '[data-side-panel]')).toBe(320);
      expect(Math.abs((await widthOf(driver, '[data-mf-editor-column]')) - editorBefore)).toBeLessThanOrEqual(2);
      const tabs = await driver.findElements(By.css('[data-side-panel] [role="tab"]'));
      expect(await Promise.all(tabs.map(textOf))).toEqual(['링크', '목차', '첨부', '첨삭']);

      await driver.findElement(By.css('[data-side-panel] button[aria-label="패널 닫기"]')).click();
      await waitForInnerWidth(driver, 960);
      expect(await driver.findElements(panel)).toHaveLength(0);

      await toggle(driver, '문서 목차 열기');
      await waitForInnerWidth(driver, 1280);
      const separator = await driver.findElement(By.css('[data-side-panel] [role="separator"]'));
      await driver
        .actions()
        .move({ origin: separator })
        .press()
        .move({ origin: Origin.POINTER, x: -50 })
        .move({ origin: Origin.POINTER, x: -50 })
        .release()
        .perform();
      await waitUntil('the dragged width to be stored', async () => {
        const stored = await driver.executeScript("return localStorage.getItem('mirefolio.sidePanelWidth')");
        return stored === '420' ? true : undefined;
      });
      // Wider than the window has room for beside the explorer and the editor's basis, it gives a little.
      const dragged = await widthOf(driver, '[data-side-panel]');
      expect(dragged).toBeGreaterThan(380);
      expect(dragged).toBeLessThanOrEqual(420);
      expect(await innerWidth(driver)).toBe(1280);

      await storageWritten();
      driver = await restart(app, driver);
      try {
        await driver.wait(until.elementLocated(panel), 20_000);
        await waitUntil('the panel at its kept width', async () =>
          (await widthOf(driver, '[data-side-panel]')) === dragged ? true : undefined,
        );
        expect(await driver.executeScript("return localStorage.getItem('mirefolio.sidePanelWidth')")).toBe('420');
        const selected = await driver.findElement(By.css('[data-side-panel] [role="tab"][aria-selected="true"]'));
        expect(await textOf(selected)).toBe('목차');
        expect(await innerWidth(driver)).toBe(1280);
      } finally {
        await driver.quit().catch(() => undefined);
      }
    },
    150_000,
  );

  e2e(
    'near the screen\'s width the window grows only as far as the screen has room, moving onto it when it reached past its edge',
    async (app) => {
      const driver = app.driver;
      await openNoteVault(app, { '노트.md': '# 노트\n\n본문\n' }, '노트.md');
      const { current } = (await hostCall(driver, 'monitors')) as { current: { workArea: { x: number; width: number } } };
      expect(current.workArea.x + current.workArea.width).toBe(1280);
      // Where the window stands and how wide it is; then how wide it grows and where it ends,
      // never reaching past the screen's right edge.
      const cases = [
        { name: 'room for 80 px only', x: 0, width: 1200, grown: 1280, at: 0 },
        { name: '20 px past the edge', x: 100, width: 1200, grown: 1280, at: 0 },
        { name: '120 px past the edge, room for the whole panel', x: 500, width: 900, grown: 1220, at: 60 },
        { name: 'as wide as the screen', x: 0, width: 1280, grown: 1280, at: 0 },
        { name: 'as wide as the screen and 200 px past its edge', x: 200, width: 1280, grown: 1280, at: 0 },
      ];
      for (const step of cases) {
        await placeWindow(driver, step.x, step.width);
        await toggle(driver, '백링크 패널 토글');
        await driver.wait(until.elementLocated(panel), 10_000);
        await waitForPlacement(driver, step.name, step.at, step.grown);
        // The whole panel inside the window, ending on the screen's edge or before it, beside the editor.
        const shown = await columns(driver);
        expect({ case: step.name, page: shown.page, window: shown.window, panel: shown.panel, editor: shown.editor?.[1] }).toEqual({
          case: step.name,
          page: step.grown,
          window: step.grown,
          panel: [step.grown - 320, step.grown],
          editor: step.grown - 320,
        });

        await closePanel(driver);
        // The width it grew by is given back; the window is not moved back.
        await waitForPlacement(driver, `${step.name}, closed`, step.at, step.width);
      }
    },
  );

  e2e(
    'on a narrow screen a window as wide as it opens the panel inside itself as far as the columns fit, and drops it while they do not',
    async (app) => {
      const driver = app.driver;
      await openNoteVault(app, { '노트.md': '# 노트\n\n본문\n' }, '노트.md');
      await placeWindow(driver, 0, 760, 600);
      await toggle(driver, '백링크 패널 토글');
      await driver.wait(until.elementLocated(panel), 10_000);
      await sleep(300);
      expect(await placement(driver)).toEqual([0, 760]);
      // Every column at least as wide as the layout gives it, none cut off or under another.
      const squeezed = await columns(driver);
      const width = (edges: [number, number] | null) => (edges ? edges[1] - edges[0] : -1);
      expect([squeezed.page, squeezed.window, squeezed.explorer?.[0], squeezed.panel?.[1]]).toEqual([760, 760, 0, 760]);
      expect(width(squeezed.explorer)).toBeGreaterThanOrEqual(160);
      expect(width(squeezed.editor)).toBeGreaterThanOrEqual(320);
      expect(width(squeezed.panel)).toBeGreaterThanOrEqual(240);
      expect(squeezed.explorer![1]).toBeLessThanOrEqual(squeezed.editor![0]);
      expect(squeezed.editor![1]).toBeLessThanOrEqual(squeezed.panel![0]);

      // Too narrow for the explorer, the editor and the panel: the panel goes, the explorer stays.
      await placeWindow(driver, 0, 700, 600);
      await waitForPanelGone(driver);
      const dropped = await columns(driver);
      expect([dropped.page, dropped.window, dropped.explorer?.[0], dropped.editor?.[1]]).toEqual([700, 700, 0, 700]);
      const pressed = await driver.findElement(By.css('button[aria-label="백링크 패널 토글"]'));
      expect(await pressed.getAttribute('aria-pressed')).toBe('true');

      // Wide enough again: it comes back; closing it gives nothing back, as the window never grew.
      await placeWindow(driver, 0, 760, 600);
      await driver.wait(until.elementLocated(panel), 5_000);
      await closePanel(driver);
      await sleep(300);
      expect(await placement(driver)).toEqual([0, 760]);
    },
    TEST_TIMEOUT_MS,
    { screen: { width: 760, height: 700 } },
  );

  e2e('lists the three notes linking to the open one with their lines, and the notes it links to; a row opens its note', async (app) => {
    const driver = app.driver;
    await openNoteVault(
      app,
      {
        '허브.md': '# 허브\n\n[[가]] 그리고 [[아직 없는 글]]\n',
        '가.md': '가에서 [[허브]] 를 본다\n',
        '나.md': '# 나\n\n나는 [[허브|별칭]] 으로 간다\n',
        '폴더/다.md': '다 ![[허브]]\n\n```\n[[허브]] 코드 안\n```\n',
      },
      '허브.md',
    );
    await toggle(driver, '백링크 패널 토글');
    await waitUntil('the three backlinks', async () =>
      (await rowTexts(driver, 'backlink')).length === 3 ? true : undefined,
    );
    expect(await rowTexts(driver, 'backlink')).toEqual(['›가', '›나', '›다']);
    const count = await driver.findElement(By.css('button[aria-label="백링크 패널 토글"]'));
    expect(await textOf(count)).toBe('3');
    expect(await count.getAttribute('title')).toBe('이 노트를 가리키는 노트 3개 (백링크)');
    const summaries = async () =>
      Promise.all((await driver.findElements(By.css('[data-side-panel] summary'))).map(textOf));
    await waitUntil('the outgoing links counted', async () => ((await summaries())[1]?.endsWith(')') ? true : undefined));
    expect(await summaries()).toEqual(['이 노트를 가리키는 노트 (3)', '이 노트가 가리키는 노트 (2)']);

    // Outgoing links: the one resolved and the one not written yet.
    expect(await rowTexts(driver, 'outgoing')).toEqual(['›가', '›아직 없는 글아직 없음']);

    const na = await driver.findElement(By.css('[data-side-panel] [data-mf-backlink="나.md"] > button'));
    await na.click();
    const line = await driver.wait(until.elementLocated(By.css('[data-side-panel] [data-mf-backlink="나.md"] ul li')), 5_000);
    expect(await textOf(line)).toBe('나는 [[허브|별칭]] 으로 간다');
    const folder = await driver.findElement(By.css('[data-side-panel] [data-mf-backlink="폴더/다.md"]'));
    expect(await textOf(folder)).toContain('폴더');

    await driver.findElement(By.xpath('//*[@data-mf-backlink="나.md"]//button[normalize-space(.)="노트 열기"]')).click();
    await waitForOpenNote(driver, '나.md');
    // Now the panel lists 나's links: it links to 허브 and nothing links to it.
    await waitUntil('the links of 나', async () =>
      (await rowTexts(driver, 'outgoing')).join() === '›허브' ? true : undefined,
    );
    expect(await textOf(await driver.findElement(By.css('[data-side-panel]')))).toContain('이 노트를 가리키는 노트가 없습니다.');
  });

  e2e('the outline scrolls the editor to a clicked heading and marks the heading the cursor stands in', async (app) => {
    const driver = app.driver;
    const filler = (word: string) => Array.from({ length: 60 }, (_, i) => `${word} 문단 ${i + 1}`).join('\n\n');
    const note = ['# 첫째', '', filler('첫'), '', '## 둘째', '', filler('둘'), '', '## 셋째', '', filler('셋'), ''].join('\n');
    await openNoteVault(app, { '긴 글.md': note }, '긴 글.md');
    await toggle(driver, '문서 목차 열기');
    const outline = await driver.wait(until.elementLocated(By.css('[data-side-panel] nav[aria-label="문서 목차"]')), 10_000);
    const headings = await outline.findElements(By.css('li > button'));
    expect(await Promise.all(headings.map(textOf))).toEqual(['첫째', '둘째', '셋째']);
    const scrollTop = async () =>
      (await driver.executeScript('return document.querySelector(".cm-scroller").scrollTop;')) as number;
    expect(await scrollTop()).toBe(0);

    await headings[2]!.click();
    await waitUntil('the editor to scroll to 셋째', async () => {
      const top = (await driver.executeScript(
        `const scroller = document.querySelector('.cm-scroller').getBoundingClientRect();
         const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.endsWith('셋째'));
         return line ? line.getBoundingClientRect().top - scroller.top : null;`,
      )) as number | null;
      // The heading line's box starts above its text by the space before a heading.
      return top !== null && top > -40 && top < 120 ? true : undefined;
    });
    expect(await scrollTop()).toBeGreaterThan(0);
    const current = async () => {
      const found = await driver.findElements(By.css('[data-side-panel] [aria-current="location"]'));
      return found[0] ? textOf(found[0]) : null;
    };
    await waitUntil('셋째 to be the current heading', async () => ((await current()) === '셋째' ? true : undefined));

    // The cursor moved by keys: the current heading follows it.
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await waitUntil('첫째 to be the current heading', async () => ((await current()) === '첫째' ? true : undefined));
    await headings[1]!.click();
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await waitUntil('셋째 to be the current heading again', async () => ((await current()) === '셋째' ? true : undefined));
  });

  e2e('Ctrl+F finds a Korean word with the right count, Enter and Shift+Enter step through the matches, Escape closes', async (app) => {
    const driver = app.driver;
    await openNoteVault(app, { '과일.md': '사과 하나와 배\n\n사과 둘\n\n# 끝\n\n마지막 사과\n' }, '과일.md');
    await driver.findElement(By.css('.cm-content')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    const input = await driver.wait(until.elementLocated(By.css('[role="search"] input[aria-label="문서 안 찾기"]')), 10_000);
    await waitUntil('the find input to have the focus', async () =>
      (await driver.executeScript('return document.activeElement?.getAttribute("aria-label")')) === '문서 안 찾기'
        ? true
        : undefined,
    );
    await driver.actions().sendKeys('사과').perform();
    const count = async () => textOf(await driver.findElement(By.css('[role="search"] [aria-live="polite"]')));
    await waitUntil('three matches', async () => ((await count()) === '1/3' ? true : undefined));
    expect(await input.getAttribute('value')).toBe('사과');
    const marks = await driver.findElements(By.css('.cm-content .mf-find-match'));
    expect(marks).toHaveLength(3);

    for (const expected of ['2/3', '3/3', '1/3']) {
      await driver.actions().sendKeys(Key.ENTER).perform();
      await waitUntil(`the count ${expected}`, async () => ((await count()) === expected ? true : undefined));
    }
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
    await waitUntil('the count 3/3', async () => ((await count()) === '3/3' ? true : undefined));
    expect(await textOf(await driver.findElement(By.css('.cm-content .mf-find-current')))).toBe('사과');

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(until.stalenessOf(input), 5_000);
    expect(await driver.findElements(By.css('.cm-content .mf-find-match'))).toHaveLength(0);
    await sleep(100);
    const selected = (await driver.executeScript(
      `const view = document.querySelector('.cm-content').cmTile.root.view;
       const { from, to } = view.state.selection.main;
       return [view.state.sliceDoc(from, to), from];`,
    )) as [string, number];
    expect(selected).toEqual(['사과', '사과 하나와 배\n\n사과 둘\n\n# 끝\n\n마지막 '.length]);
  });
});
