// Printing the open note (or saving it as PDF): the editor's text rendered to HTML,
// with the note's images and its math, in an element only the print style sheet
// shows, and the print dialog with the note's title as the page's title.

import { textOf } from './bridge';
import { editorText } from './editorBridge';
import { host } from './host';
import { resolveImageUrl } from './navigation';
import { noteTitle } from './paths';
import { appStore } from './store';
import { loadMathRenderer, type MathRenderer } from '../editor/math/render';
import type { ImageUrls } from '../editor/render/noteHtml';

export const PRINT_ROOT_ID = 'mf-print-root';
export const PRINT_FAILED_PREFIX = '인쇄하지 못했습니다: ';

let printInProgress = false;

export function isPrinting(): boolean {
  return printInProgress;
}

function decodeTarget(target: string): string {
  try {
    return decodeURIComponent(target);
  } catch {
    return target;
  }
}

// The renderer loads with the first print, not with the page.
const renderer = () => import('../editor/render/noteHtml');

/** Each image the text shows, under its target as written, with its address or null. */
export async function printImageUrls(note: string, text: string): Promise<ImageUrls> {
  const { embeddedImageTargets } = await renderer();
  const entries = await Promise.all(
    embeddedImageTargets(text).map(async (target): Promise<[string, string | null]> => {
      try {
        return [target, await resolveImageUrl(note, decodeTarget(target))];
      } catch {
        return [target, null];
      }
    }),
  );
  return new Map(entries);
}

/** Until the images are decoded, the math fonts loaded (when there is math) and the fonts ready. */
export async function waitForPrintAssets(element: HTMLElement, doc: Document = document): Promise<void> {
  await Promise.all([...element.querySelectorAll('img')].map((image) => image.decode().catch(() => undefined)));
  if (element.querySelector('.katex') !== null) {
    const mathFonts = [...doc.fonts].filter((font) => font.family.includes('KaTeX'));
    await Promise.all(mathFonts.map((font) => font.load().catch(() => undefined)));
  }
  await doc.fonts.ready;
}

function printRoot(): HTMLElement {
  const found = document.getElementById(PRINT_ROOT_ID);
  if (found !== null) return found;
  const root = document.createElement('div');
  root.id = PRINT_ROOT_ID;
  document.body.append(root);
  return root;
}

/** The print element's content: the title block unless the note starts with its own top heading. */
export async function printContent(title: string, html: string): Promise<string> {
  if (html.trimStart().startsWith('<h1>')) return html;
  const { escapeHtml } = await renderer();
  return `<div class="mf-print-title">${escapeHtml(title)}</div>\n${html}`;
}

/** Prints what the editor holds now; a second request while one runs is ignored. */
export async function printNote(): Promise<void> {
  const { doc } = appStore.getState();
  const text = editorText();
  if (doc === null || text === null || text === '' || printInProgress) return;
  printInProgress = true;
  const title = noteTitle(doc.path);
  const previousTitle = document.title;
  let root: HTMLElement | null = null;
  let ended = false;
  const end = (): void => {
    if (ended) return;
    ended = true;
    window.removeEventListener('afterprint', end);
    document.title = previousTitle;
    root?.replaceChildren();
    printInProgress = false;
  };
  try {
    let math: MathRenderer | null = null;
    if (text.includes('$')) math = await loadMathRenderer().catch(() => null);
    const images = await printImageUrls(doc.path, text);
    const { renderNoteHtml } = await renderer();
    const html = await printContent(title, renderNoteHtml(text, images, math));
    root = printRoot();
    root.innerHTML = html;
    await waitForPrintAssets(root);
    document.title = title;
    window.addEventListener('afterprint', end, { once: true });
    await host.print();
    // The web view does not always report the end of printing.
    end();
  } catch (error) {
    end();
    appStore.getState().setProblem({ kind: 'notice', message: PRINT_FAILED_PREFIX + textOf(error) });
  }
}
