// A build-time fix of @lezer/markdown's incremental parse. When it reuses the blocks of
// the previous tree, it refuses any grouped subtree larger than a quarter of the text
// before the point where reuse *began*; reuse that begins at the start of the note (an
// edit near its end, or the text before an edit anywhere) may thus take nothing larger
// than a single block, and re-adds every top-level block of the note one by one, then
// rebalances them all: each keystroke in a 1 MB note cost time in proportion to the
// whole note. Measured against the position of each subtree instead, the same quarter
// rule keeps the tree balanced and lets reuse take large subtrees whole.

import type { Plugin } from 'vite';
import { dependencyPatch } from './dependencyPatch';

const FILE = /[\\/]@lezer[\\/]markdown[\\/]dist[\\/]index\.c?js$/;

export function markdownReusePatch(): Plugin {
  return dependencyPatch('mirefolio-markdown-reuse', FILE, [
    {
      from: 'cur.to - cur.from > maxAnonSize',
      to: 'cur.to - cur.from > Math.max(maxAnonSize, (toRelative(cur.from - off, cx.ranges) - cx.block.from) >> 2)',
    },
  ]);
}
