import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { host } from './host';
import { clearImageUrlCache } from './navigation';
import { PRINT_ROOT_ID, isPrinting, printNote, waitForPrintAssets } from './print';
import { appStore } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import * as math from '../editor/math/render';

const s = () => appStore.getState();
const root = () => document.getElementById(PRINT_ROOT_ID);

// What the print dialog saw: the page's title and the print element's content.
let printed: { title: string; html: string }[];
let finishPrint: (printed: boolean) => void;

function stubFonts(fonts: { family: string; load: () => Promise<unknown> }[] = []): void {
  const set = Object.assign(fonts, { ready: Promise.resolve() });
  Object.defineProperty(document, 'fonts', { value: set, configurable: true });
}

beforeEach(() => {
  freshPage();
  clearImageUrlCache();
  document.body.innerHTML = '';
  document.title = 'orvane';
  s().setVault('/v', listing(['노트 & <하나>.md']));
  s().setDoc(doc('노트 & <하나>.md', 'on disk'));
  fakeEditor('not saved yet **굵게**');
  stubFonts();
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { value: () => Promise.resolve(), configurable: true });
  printed = [];
  vi.spyOn(host, 'print').mockImplementation(
    () =>
      new Promise((resolve) => {
        printed.push({ title: document.title, html: root()?.innerHTML ?? '' });
        finishPrint = resolve;
      }),
  );
});

afterEach(() => {
  finishPrint?.(false);
});

// The renderer loads with the first print (slowly in a loaded suite): wait for the dialog.
const untilPrinted = (count: number) =>
  vi.waitFor(() => expect(printed).toHaveLength(count), { timeout: 10_000 });

describe('printing the open note', () => {
  it('prints the editor’s text under the note’s title, then puts the page back', async () => {
    const done = printNote();
    await untilPrinted(1);
    expect(printed).toEqual([
      {
        title: '노트 & <하나>',
        html: '<div class="mf-print-title">노트 &amp; &lt;하나&gt;</div>\n<p>not saved yet <strong>굵게</strong></p>\n',
      },
    ]);
    expect(isPrinting()).toBe(true);
    finishPrint(true);
    await done;
    expect(document.title).toBe('orvane');
    expect(root()?.innerHTML).toBe('');
    expect(isPrinting()).toBe(false);
    expect(root()?.parentElement).toBe(document.body);
  });

  it.each([
    ['a note that starts with its own top heading gets no title block', '\n# 제목\n본문', '<h1>제목</h1>'],
    ['a note that starts with a second-level heading gets it', '## 둘', '<div class="mf-print-title">'],
  ])('%s', async (_what, text, starts) => {
    fakeEditor(text);
    const done = printNote();
    await untilPrinted(1);
    expect(printed[0]?.html.startsWith(starts)).toBe(true);
    finishPrint(true);
    await done;
  });

  it('a second request while one is printing is ignored', async () => {
    const first = printNote();
    await untilPrinted(1);
    await printNote();
    expect(host.print).toHaveBeenCalledTimes(1);
    finishPrint(true);
    await first;
    const second = printNote();
    await untilPrinted(2);
    expect(host.print).toHaveBeenCalledTimes(2);
    finishPrint(false);
    await second;
  });

  it('does nothing without an open note, without text or without an editor', async () => {
    s().setDoc(null);
    await printNote();
    s().setDoc(doc('a.md'));
    fakeEditor('');
    await printNote();
    const { setActiveEditor } = await import('./editorBridge');
    setActiveEditor(null);
    await printNote();
    expect(host.print).not.toHaveBeenCalled();
  });

  it('ends when the web view reports the end of printing, and again does nothing when the call returns', async () => {
    const done = printNote();
    await untilPrinted(1);
    const finishFirst = finishPrint;
    window.dispatchEvent(new Event('afterprint'));
    expect(document.title).toBe('orvane');
    expect(isPrinting()).toBe(false);
    // A new print may start at once; the first call's return must not end it.
    fakeEditor('둘째');
    const second = printNote();
    await untilPrinted(2);
    finishFirst(true);
    await done;
    expect(isPrinting()).toBe(true);
    expect(document.title).toBe('노트 & <하나>');
    finishPrint(true);
    await second;
  });

  it('never sticks when the web view does not report the end of printing', async () => {
    const done = printNote();
    await untilPrinted(1);
    finishPrint(false);
    await done;
    expect(isPrinting()).toBe(false);
    expect(document.title).toBe('orvane');
    expect(root()?.innerHTML).toBe('');
  });

  it('a failed print shows a notice, and a new one can start', async () => {
    vi.mocked(host.print).mockRejectedValueOnce('printing failed');
    await printNote();
    expect(s().problem).toEqual({ kind: 'notice', message: '인쇄하지 못했습니다: printing failed' });
    expect(isPrinting()).toBe(false);
    expect(document.title).toBe('orvane');
    const again = printNote();
    await untilPrinted(1);
    expect(printed).toHaveLength(1);
    finishPrint(true);
    await again;
  });
});

describe('what a print loads', () => {
  it('loads the math library only for a note with "$"; a library that fails leaves the source', async () => {
    const load = vi.spyOn(math, 'loadMathRenderer');
    const first = printNote();
    await untilPrinted(1);
    finishPrint(true);
    await first;
    expect(load).not.toHaveBeenCalled();

    load.mockRejectedValue(new Error('offline'));
    fakeEditor('값 $x$');
    const second = printNote();
    await untilPrinted(2);
    expect(load).toHaveBeenCalledTimes(1);
    expect(printed[1]?.html).toContain('<p>값 $x$</p>');
    finishPrint(true);
    await second;

    load.mockResolvedValue((tex, display) => `[${display ? 'D' : 'I'}:${tex}]`);
    fakeEditor('값 $x$');
    const third = printNote();
    await untilPrinted(3);
    expect(printed[2]?.html).toContain('<p>값 [I:x]</p>');
    finishPrint(true);
    await third;
  });

  it('resolves each image once, URI-decoded, for the note; one that does not resolve prints its alt text', async () => {
    const resolve = vi
      .spyOn(CoreApi, 'resolveLocalImageAsset')
      .mockImplementation(async (_note, target) => {
        if (target === '고양이 사진.png') return 'app://localhost/asset/7';
        throw '파일이 없다';
      });
    fakeEditor('![[고양이%20사진.png]] ![[고양이%20사진.png]] ![없음](없는.png)');
    const done = printNote();
    await untilPrinted(1);
    expect(resolve.mock.calls).toEqual([
      ['노트 & <하나>.md', '고양이 사진.png'],
      ['노트 & <하나>.md', '없는.png'],
    ]);
    expect(printed[0]?.html).toContain(
      '<p><img src="app://localhost/asset/7" alt="고양이%20사진.png"> <img src="app://localhost/asset/7" alt="고양이%20사진.png"> <span class="mf-print-missing">[없음]</span></p>',
    );
    finishPrint(true);
    await done;
  });
});

describe('waitForPrintAssets', () => {
  it('waits for the images (a failed decode counts), the math fonts only with math, then the fonts', async () => {
    const steps: string[] = [];
    let decoded: () => void = () => undefined;
    const images = [new Promise<void>((r) => (decoded = r)), Promise.reject(new Error('broken'))];
    Object.defineProperty(HTMLImageElement.prototype, 'decode', {
      value: () => images.shift() ?? Promise.resolve(),
      configurable: true,
    });
    stubFonts([
      { family: 'KaTeX_Main', load: async () => void steps.push('KaTeX_Main') },
      { family: 'Pretendard', load: async () => void steps.push('Pretendard') },
    ]);
    const element = document.createElement('div');
    element.innerHTML = '<img src="a"><img src="b"><span class="katex"></span>';
    let settled = false;
    const waiting = waitForPrintAssets(element).then(() => (settled = true));
    await flush();
    expect(settled).toBe(false);
    decoded();
    await waiting;
    expect(steps).toEqual(['KaTeX_Main']);

    steps.length = 0;
    element.innerHTML = '<p>no math</p>';
    await waitForPrintAssets(element);
    expect(steps).toEqual([]);
  });
});
