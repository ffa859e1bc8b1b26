import { markdownLanguage } from '@codemirror/lang-markdown';
import { Tree, TreeFragment } from '@lezer/common';
import type { MarkdownParser } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';
import { koreanEmphasisExtension } from './koreanEmphasis';

const parser = (markdownLanguage.parser as MarkdownParser).configure([koreanEmphasisExtension]);

function note(blocks: number): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i += 1) {
    if (i % 7 === 0) parts.push(`## ${i}장 제목`);
    else if (i % 7 === 3) parts.push(`- [ ] 할 일 ${i}\n- **굵게**는 [[노트 ${i}]]`);
    else if (i % 7 === 5) parts.push('```js\nconst a = 1;\n```');
    else parts.push(`문단 ${i}: 한국어 문장이 *이어지고* #태그 ![[그림 ${i}.png]] 끝.`);
  }
  return parts.join('\n\n');
}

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
    let seed = 3;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const inserts = ['가', '\n', '\n\n', '# ', '- [ ] ', '```', '**', '> ', '[[', ']]', ''];
    for (let i = 0; i < 100; i += 1) {
      const from = Math.floor(random() * text.length);
      const to = Math.min(text.length, from + (random() < 0.3 ? Math.floor(random() * 40) : 0));
      ({ text, tree } = edit(tree, text, from, to, inserts[i % inserts.length]!));
      expect(tree.toString()).toBe(parser.parse(text).toString());
    }
  });
});
