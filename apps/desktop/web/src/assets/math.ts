// The math library and its style sheet (with KaTeX's font faces) are separate
// files of the build, fetched only when the first formula is to be shown.

import styleSheetUrl from 'katex/dist/katex.css?url';

export type MathLibrary = typeof import('katex');

function linkStyleSheet(href: string, doc: Document): Promise<void> {
  const absolute = new URL(href, doc.baseURI).href;
  for (const link of doc.head.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')) {
    if (link.href === absolute) return Promise.resolve();
  }
  return new Promise((resolve, reject) => {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.crossOrigin = '';
    link.href = href;
    link.addEventListener('load', () => resolve(), { once: true });
    link.addEventListener('error', () => reject(new Error(`style sheet failed to load: ${href}`)), {
      once: true,
    });
    doc.head.append(link);
  });
}

/** Loads the script module and links its style sheet, both at once; caching is the caller's. */
export async function loadMathLibrary(doc: Document = document): Promise<MathLibrary> {
  const [library] = await Promise.all([import('katex'), linkStyleSheet(styleSheetUrl, doc)]);
  return library;
}
