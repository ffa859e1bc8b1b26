import { markdownLanguage } from '@codemirror/lang-markdown';
import { Tree, TreeFragment } from '@lezer/common';
import type { MarkdownParser } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';
import { koreanEmphasisExtension } from './koreanEmphasis';
import { sampleEdits, sampleNote as note } from './testing';

const parser = (markdownLanguage.parser as MarkdownParser).configure([koreanEmphasisExtension]);

function edit(tree: Tree, text: string, from: number, to: number, insert: string) {
  const next = text.slice(0, from) + insert + text.slice(to);
  const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
    { fromA: from, toA: to, fromB: from, toB: from + insert.length },
  ]);
  return { text: next, tree: parser.parse(next, fragments) };
}

/** The length of the largest subtree of `tree` that is the very object of one in `old`. */
function largestReused(old: Tree, tree: Tree): number {
  const known = new Set<Tree>();
  const collect = (node: Tree): void => {
    known.add(node);
    for (const child of node.children) if (child instanceof Tree) collect(child);
  };
  collect(old);
  let largest = 0;
  const walk = (node: Tree): void => {
    if (known.has(node)) largest = Math.max(largest, node.length);
    else for (const child of node.children) if (child instanceof Tree) walk(child);
  };
  walk(tree);
  return largest;
}

describe('the incremental Markdown parse', () => {
  it('takes the grouped subtrees before an edit near the end whole', () => {
    const text = note(3000);
    const before = parser.parse(text);
    const after = edit(before, text, text.length - 3, text.length - 3, '가').tree;
    // Unpatched, every top-level block is re-added one by one: nothing larger than a block is kept.
    expect(largestReused(before, after)).toBeGreaterThan(text.length / 50);
    expect(after.toString()).toBe(parser.parse(text.slice(0, -3) + '가' + text.slice(-3)).toString());
  });

  it('gives the tree of a fresh parse after edits anywhere', () => {
    let text = note(200);
    let tree = parser.parse(text);
    const nextEdit = sampleEdits(3);
    for (let i = 0; i < 100; i += 1) {
      const { from, to, insert } = nextEdit(text.length, i);
      ({ text, tree } = edit(tree, text, from, to, insert));
      expect(tree.toString()).toBe(parser.parse(text).toString());
    }
  });
});
