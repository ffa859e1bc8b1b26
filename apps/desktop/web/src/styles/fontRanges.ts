// Build step: gives the unsliced font faces of the page's style sheet the unicode-range of
// the characters their files hold. A face without a range claims every character, so for a
// character its file lacks (such as "▾" in Pretendard) WebKit fetches and decodes every other
// weight of the family in turn before it falls back to the next family: seven needless
// Pretendard files, tens of megabytes and tens of milliseconds at start-up. With the range the
// web view goes to the next family at once; what is drawn stays the same.

import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import type { AtRule, Plugin as PostcssPlugin } from 'postcss';

function u16(bytes: Uint8Array, at: number): number {
  if (at + 2 > bytes.length) throw new Error('font table cut short');
  return (bytes[at]! << 8) | bytes[at + 1]!;
}

function u32(bytes: Uint8Array, at: number): number {
  return u16(bytes, at) * 0x10000 + u16(bytes, at + 2);
}

function tag(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!);
}

/** The unpacked `cmap` table of a WOFF (1.0) file. */
export function woffCmap(woff: Uint8Array): Uint8Array {
  if (woff.length < 44 || tag(woff, 0) !== 'wOFF') throw new Error('not a WOFF file');
  const tables = u16(woff, 12);
  for (let i = 0; i < tables; i += 1) {
    const entry = 44 + i * 20;
    if (tag(woff, entry) !== 'cmap') continue;
    const offset = u32(woff, entry + 4);
    const packed = u32(woff, entry + 8);
    const length = u32(woff, entry + 12);
    if (offset + packed > woff.length) throw new Error('WOFF table outside the file');
    const stored = woff.subarray(offset, offset + packed);
    return packed < length ? new Uint8Array(inflateSync(stored)) : stored;
  }
  throw new Error('WOFF file without a cmap table');
}

/**
 * The code points that a cmap table maps to a glyph other than the missing-glyph one, read
 * from its format 12 subtable (all planes) or else its format 4 one (the BMP); `format`
 * picks one.
 */
export function cmapCodePoints(cmap: Uint8Array, format?: 4 | 12): Set<number> {
  const subtables = new Map<number, number>();
  for (let i = 0; i < u16(cmap, 2); i += 1) {
    const record = 4 + i * 8;
    const offset = u32(cmap, record + 4);
    subtables.set(u16(cmap, offset), offset);
  }
  const points = new Set<number>();
  const full = format === 4 ? undefined : subtables.get(12);
  if (full !== undefined) {
    const groups = u32(cmap, full + 12);
    for (let g = 0; g < groups; g += 1) {
      const at = full + 16 + g * 12;
      const start = u32(cmap, at);
      const end = u32(cmap, at + 4);
      const glyph = u32(cmap, at + 8);
      for (let c = start; c <= end; c += 1) if (glyph + (c - start) !== 0) points.add(c);
    }
    return points;
  }
  const basic = format === 12 ? undefined : subtables.get(4);
  if (basic === undefined) throw new Error(`cmap without a format ${format ?? '4 or 12'} subtable`);
  const segments = u16(cmap, basic + 6) / 2;
  const ends = basic + 14;
  const starts = ends + segments * 2 + 2;
  const deltas = starts + segments * 2;
  const rangeOffsets = deltas + segments * 2;
  for (let s = 0; s < segments; s += 1) {
    const end = u16(cmap, ends + s * 2);
    const start = u16(cmap, starts + s * 2);
    const delta = u16(cmap, deltas + s * 2);
    const rangeOffset = u16(cmap, rangeOffsets + s * 2);
    for (let c = start; c <= end && c !== 0xffff; c += 1) {
      let glyph: number;
      if (rangeOffset === 0) {
        glyph = (c + delta) & 0xffff;
      } else {
        const raw = u16(cmap, rangeOffsets + s * 2 + rangeOffset + (c - start) * 2);
        glyph = raw === 0 ? 0 : (raw + delta) & 0xffff;
      }
      if (glyph !== 0) points.add(c);
    }
  }
  return points;
}

/** The code points as a CSS unicode-range value: ascending runs, "U+20-7E,U+A0,…". */
export function unicodeRange(points: Iterable<number>): string {
  const sorted = [...new Set(points)].sort((a, b) => a - b);
  const runs: string[] = [];
  const hex = (c: number): string => c.toString(16).toUpperCase();
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j]! + 1) j += 1;
    runs.push(j === i ? `U+${hex(sorted[i]!)}` : `U+${hex(sorted[i]!)}-${hex(sorted[j]!)}`);
    i = j + 1;
  }
  return runs.join(',');
}

/**
 * The PostCSS plugin for the page's build (Vite's `css.postcss`): adds a unicode-range to
 * every @font-face rule of the named families that has none, taken from the cmap of the
 * face's WOFF source (read from disk, relative to the style sheet that holds the rule).
 */
export function fontUnicodeRanges(families: readonly string[]): PostcssPlugin {
  return {
    postcssPlugin: 'mirefolio-font-unicode-ranges',
    AtRule: {
      'font-face': (rule: AtRule) => {
        let family = '';
        let ranged = false;
        let woff: string | undefined;
        rule.walkDecls((decl) => {
          if (decl.prop === 'font-family') family = decl.value.trim().replace(/^(['"])(.*)\1$/, '$2');
          if (decl.prop === 'unicode-range') ranged = true;
          if (decl.prop === 'src') woff = /url\(\s*(['"]?)([^'")]+\.woff)\1\s*\)/.exec(decl.value)?.[2];
        });
        if (ranged || !families.includes(family)) return;
        const sheet = rule.source?.input.file;
        if (woff === undefined || sheet === undefined) {
          throw rule.error(`@font-face of ${family} needs a WOFF source in a style sheet file`);
        }
        const points = cmapCodePoints(woffCmap(readFileSync(resolve(dirname(sheet), woff))));
        rule.append({ prop: 'unicode-range', value: unicodeRange(points) });
      },
    },
  };
}
