// A build-time fix of @lezer/markdown's incremental parse. When it reuses the blocks of
// the previous tree, it refuses any grouped subtree larger than a quarter of the text
// before the point where reuse *began*; reuse that begins at the start of the note (an
// edit near its end, or the text before an edit anywhere) may thus take nothing larger
// than a single block, and re-adds every top-level block of the note one by one, then
// rebalances them all: each keystroke in a 1 MB note cost time in proportion to the
// whole note. Measured against the position of each subtree instead, the same quarter
// rule keeps the tree balanced and lets reuse take large subtrees whole.

import type { Plugin } from 'vite';

const FILE = /[\\/]@lezer[\\/]markdown[\\/]dist[\\/]index\.c?js$/;
const LIMIT = 'cur.to - cur.from > maxAnonSize';
const LIMIT_AT_SUBTREE = 'cur.to - cur.from > Math.max(maxAnonSize, (toRelative(cur.from - off, cx.ranges) - cx.block.from) >> 2)';

export function markdownReusePatch(): Plugin {
  return {
    name: 'mirefolio-markdown-reuse',
    enforce: 'pre',
    transform(code, id) {
      if (!FILE.test(id)) return null;
      const at = code.indexOf(LIMIT);
      // A new release that changed this code must be looked at again, not built unpatched.
      if (at < 0 || code.indexOf(LIMIT, at + 1) >= 0) this.error(`@lezer/markdown: the reuse limit to patch is not where it was (${id})`);
      return { code: code.replace(LIMIT, LIMIT_AT_SUBTREE), map: null };
    },
  };
}
