import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import postcss from 'postcss';
import { describe, expect, it } from 'vitest';
import { cmapCodePoints, fontUnicodeRanges, unicodeRange, woffCmap } from './fontRanges';

const modules = resolve(__dirname, '../../node_modules');
const pretendardCss = resolve(modules, 'pretendard/dist/web/static/pretendard.css');
const font = (path: string): Uint8Array => readFileSync(resolve(modules, path));
const pretendard = font('pretendard/dist/web/static/woff/Pretendard-SemiBold.woff');

describe('cmapCodePoints', () => {
  it('reads what a font holds and not what it lacks', () => {
    const cases: { file: Uint8Array; holds: string; lacks: string }[] = [
      // "▾" is the vault button's; Pretendard has "▽" (U+25BD) but not it.
      { file: pretendard, holds: 'Az가힣·…“”▽✓×', lacks: '▾\n\u{1f600}' },
      // Format 4 only: the BMP, hanja included.
      { file: font('d2coding/fonts/d2coding-full.woff'), holds: 'Az{}가힣漢▾', lacks: '\u{1f600}' },
    ];
    for (const c of cases) {
      const points = cmapCodePoints(woffCmap(c.file));
      for (const ch of c.holds) expect(points.has(ch.codePointAt(0)!), ch).toBe(true);
      for (const ch of c.lacks) expect(points.has(ch.codePointAt(0)!), ch).toBe(false);
    }
  });

  it('reads the same BMP from both subtables of a font that has both', () => {
    const cmap = woffCmap(pretendard);
    const full = cmapCodePoints(cmap, 12);
    const basic = cmapCodePoints(cmap, 4);
    expect([...full].some((c) => c > 0xffff)).toBe(true);
    expect([...basic].sort()).toEqual([...full].filter((c) => c <= 0xffff).sort());
  });

  it('refuses what is not a WOFF file', () => {
    expect(() => woffCmap(font('pretendard/dist/web/static/woff2/Pretendard-SemiBold.woff2'))).toThrow('not a WOFF file');
  });
});

describe('unicodeRange', () => {
  it('writes ascending runs', () => {
    const cases: [number[], string][] = [
      [[], ''],
      [[0x41], 'U+41'],
      [[0x43, 0x41, 0x42, 0x42, 0x45], 'U+41-43,U+45'],
      [[0xac00, 0xac01, 0x1f10b], 'U+AC00-AC01,U+1F10B'],
    ];
    for (const [points, range] of cases) expect(unicodeRange(points)).toBe(range);
  });
});

describe('fontUnicodeRanges', () => {
  const run = (css: string, from = pretendardCss): string =>
    postcss([fontUnicodeRanges(['Pretendard'])]).process(css, { from }).css;

  it('gives every Pretendard face the range of its own file', () => {
    const out = run(readFileSync(pretendardCss, 'utf8'));
    const ranges = [...out.matchAll(/unicode-range: ([^;}]+)/g)].map((m) => m[1]);
    expect(ranges).toHaveLength(9);
    expect(new Set(ranges).size).toBe(1);
    expect(ranges[0]).toBe(unicodeRange(cmapCodePoints(woffCmap(pretendard))));
    expect(ranges[0]).toContain('U+AC00-D7A3');
    expect(ranges[0]).toMatch(/U\+25BA-25BD,U\+25C0/);
  });

  it('leaves other families and faces that have a range as they are', () => {
    const css = [
      "@font-face { font-family: 'D2Coding'; src: url(./woff/Pretendard-Bold.woff) format('woff'); }",
      "@font-face { font-family: Pretendard; src: url(./woff/Pretendard-Bold.woff); unicode-range: U+41; }",
    ].join('\n');
    expect(run(css)).toBe(css);
  });

  it('fails the build for a face without a WOFF source', () => {
    expect(() => run("@font-face { font-family: 'Pretendard'; src: url(./woff2/Pretendard-Bold.woff2); }")).toThrow(
      'needs a WOFF source',
    );
  });
});
