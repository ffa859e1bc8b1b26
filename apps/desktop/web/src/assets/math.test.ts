import { afterEach, describe, expect, it } from 'vitest';
import { loadMathLibrary } from './math';

const links = () => [...document.head.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')];

afterEach(() => {
  for (const link of links()) link.remove();
});

describe('loadMathLibrary', () => {
  it('links the style sheet once and answers the library after it loaded', async () => {
    const loading = loadMathLibrary();
    const [link] = links();
    expect(links()).toHaveLength(1);
    expect(link!.getAttribute('crossorigin')).toBe('');
    expect(link!.getAttribute('href')).toMatch(/katex.*\.css/);
    let settled = false;
    void loading.then(() => (settled = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    link!.dispatchEvent(new Event('load'));
    const library = await loading;
    expect(library.default.renderToString('x^2')).toContain('katex');

    await loadMathLibrary();
    expect(links()).toHaveLength(1);
  });

  it('fails when the style sheet does not load', async () => {
    const loading = loadMathLibrary();
    links()[0]!.dispatchEvent(new Event('error'));
    await expect(loading).rejects.toThrow(/style sheet failed to load/);
  });
});
