// Typesetting TeX with the math library, which is loaded once, on the first formula
// that has to be shown. Note text is never trusted: no \href, \url, \includegraphics or
// HTML extensions, and the library's own expansion limit.

import { loadMathLibrary, type MathLibrary } from '../../assets/math';

export type MathRenderer = (tex: string, display: boolean) => string;

/** The cache of typeset formulas is emptied at once when it holds this many. */
export const MATH_CACHE_LIMIT = 2000;

let library: MathLibrary | null = null;
let loading: Promise<MathLibrary> | null = null;
const cache = new Map<string, string>();

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function render(katex: MathLibrary, tex: string, display: boolean): string {
  const key = (display ? 'D' : 'I') + tex;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let html: string;
  try {
    html = katex.default.renderToString(tex, { displayMode: display, throwOnError: false, strict: false, trust: false });
  } catch {
    // Only a fault of the library itself gets here (TeX errors are rendered): show the source.
    html = `<span class="katex-error">${escapeText(tex)}</span>`;
  }
  if (cache.size >= MATH_CACHE_LIMIT) cache.clear();
  cache.set(key, html);
  return html;
}

const renderer: MathRenderer = (tex, display) => render(library!, tex, display);

/** The one load of the library; a failed load stays failed for the page's lifetime. */
function ensureLibrary(): Promise<MathLibrary> {
  if (loading === null) {
    loading = loadMathLibrary().then((loaded) => {
      library = loaded;
      return loaded;
    });
    loading.catch(() => undefined);
  }
  return loading;
}

export function loadMathRenderer(): Promise<MathRenderer> {
  return ensureLibrary().then(() => renderer);
}

/** The typeset formula when the library is already loaded, else null. */
export function renderMathNow(tex: string, display: boolean): string | null {
  return library === null ? null : render(library, tex, display);
}

/** Starts loading the library (when it is not loading yet); resolves once it is there. */
export function whenMathLoaded(): Promise<void> {
  return ensureLibrary().then(() => undefined);
}

export const MATH_TEX_ATTRIBUTE = 'data-mf-tex';
export const MATH_DISPLAY_ATTRIBUTE = 'data-mf-display';

/**
 * Typesets every placeholder (an element with `data-mf-tex`) in the element: at once
 * when the library is loaded, else after it has loaded, and then calls `typeset`.
 */
export function typesetMathIn(element: Element, typeset?: () => void): void {
  const placeholders = [...element.querySelectorAll<HTMLElement>(`[${MATH_TEX_ATTRIBUTE}]`)];
  if (placeholders.length === 0) return;
  const fill = (): void => {
    for (const placeholder of placeholders) {
      const tex = placeholder.getAttribute(MATH_TEX_ATTRIBUTE) ?? '';
      placeholder.innerHTML = renderer(tex, placeholder.getAttribute(MATH_DISPLAY_ATTRIBUTE) === '1');
    }
  };
  if (library !== null) {
    fill();
    return;
  }
  ensureLibrary().then(
    () => {
      fill();
      typeset?.();
    },
    () => undefined,
  );
}
