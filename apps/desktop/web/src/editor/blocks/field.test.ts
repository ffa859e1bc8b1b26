import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { Compartment, EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { livePreviewOptions, plainModeFacet, readingModeFacet } from '../facets';
import { markdownSupport } from '../markdown/language';
import { blockWidgetsExtension } from './extension';
import { BlockWidget } from './widget';
import {
  allBlocks,
  blockAtCursor,
  blockEditAnnotation,
  closedBlocks,
  coveredByBlock,
  openBlockKind,
  scanBlocks,
  selectedBlock,
  setOpenBlock,
} from './field';

const images = livePreviewOptions.of({ resolveImage: async () => null });

function blockState(doc: string, extensions: Extension = images, selection?: EditorSelection): EditorState {
  const config = { doc, extensions: [markdownSupport(), blockWidgetsExtension(), extensions] };
  const state = EditorState.create(selection === undefined ? config : { ...config, selection });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state.update({}).state;
}

const shown = (state: EditorState) => closedBlocks(state).map((b) => `${b.kind} ${JSON.stringify(state.sliceDoc(b.from, b.to))}`);

/** The same numbers below n on every run. */
function seeded(seed: number): (n: number) => number {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
}

const TABLE = '| a | b |\n| --- | --- |\n| 1 | 2 |';

/** The widgets the field draws: where, and what they show. */
function widgets(state: EditorState): string[] {
  const out: string[] = [];
  for (const source of state.facet(EditorView.decorations)) {
    if (typeof source === 'function') continue;
    source.between(0, state.doc.length, (from, to, decoration) => {
      const widget = decoration.spec.widget;
      if (widget instanceof BlockWidget) out.push(`${from}-${to} ${JSON.stringify(widget.content)} ${widget.editable}`);
    });
  }
  return out;
}

describe('which blocks', () => {
  it.each<[string, string, Extension, string[]]>([
    ['front matter, a table and image lines', `---\n제목: 가\n---\n\n${TABLE}\n\n![[그림.png|300]]\n  ![설명](그림.png)  `, images, [
      'frontmatter "---\\n제목: 가\\n---"',
      `table ${JSON.stringify(TABLE)}`,
      'image "![[그림.png|300]]"',
      'image "  ![설명](그림.png)  "',
    ]],
    ['an indented table covers its whole lines', `앞\n\n  ${TABLE}`, images, [`table ${JSON.stringify(`  ${TABLE}`)}`]],
    ['a line holding more than the image', '글 ![[그림.png]]', images, []],
    ['a web image', '![x](https://example.com/a.png)', images, []],
    ['an embed of a note', '![[노트]]', images, []],
    ['no image blocks without resolveImage', '![[그림.png]]', [], []],
    ['a table inside a list item', `- 항목\n\n  ${TABLE.replace(/\n/g, '\n  ')}`, images, []],
    ['a table inside a quote', `> ${TABLE.replace(/\n/g, '\n> ')}`, images, []],
    ['a table in the front matter is part of it', `---\n${TABLE}\n---`, images, [`frontmatter ${JSON.stringify(`---\n${TABLE}\n---`)}`]],
    ['front matter closing after 20000 characters', `---\n${'a: 1\n'.repeat(4000)}---\n`, images, []],
    ['nothing in plain mode', `---\n---\n\n${TABLE}`, [images, plainModeFacet.of(true)], []],
  ])('%s', (_name, doc, extensions, expected) => {
    expect(shown(blockState(doc, extensions))).toEqual(expected);
  });

  it('blocks and widgets after edits are those of a fresh scan', () => {
    const parts = [TABLE, '![[그림.png]]', '문단 글', '- 목록', '```\n| a |\n|---|\n```', '$$\nx\n$$'];
    const next = seeded(5);
    let state = blockState(Array.from({ length: 60 }, (_, i) => parts[i % parts.length]).join('\n\n'));
    for (let i = 0; i < 150; i += 1) {
      const at = next(state.doc.length + 1);
      const pick = next(4);
      const insert = ['|', '\n', '\n\n', '가'][pick]!;
      const to = Math.min(state.doc.length, at + next(3));
      state = state.update({ changes: { from: at, to, insert } }).state;
      ensureSyntaxTree(state, state.doc.length, 5000);
      state = state.update({}).state;
      const fresh = blockState(state.doc.toString());
      expect(allBlocks(state)).toEqual(scanBlocks(fresh));
      expect(widgets(state)).toEqual(widgets(fresh));
    }
  });

  it.each([
    ['a table removed whole', TABLE, ''],
    ['an image line removed whole', '![[그림.png]]', ''],
    ['a table turned into a paragraph', TABLE, '글'],
  ])('the field’s blocks are those of a full scan after %s', (_what, block, replacement) => {
    const paragraph = '문단 글이 길게 이어진다. '.repeat(20);
    let state = blockState(`${paragraph}\n\n${TABLE}\n\n${paragraph}\n\n${block}\n\n${paragraph}\n\n![[끝.png]]`);
    const from = state.doc.toString().lastIndexOf(block);
    state = state.update({ changes: { from, to: from + block.length, insert: replacement } }).state;
    expect(allBlocks(state)).toEqual(scanBlocks(state));
  });

  it('the field’s blocks are those of a full scan when the tree grows back over subtrees of an older one', () => {
    const parts = [TABLE, '![[그림.png]]', '문단 글이 길게 이어진다. '.repeat(8), '- 목록'];
    const text = Array.from({ length: 4000 }, (_, i) => parts[i % parts.length]).join('\n\n');
    let state = blockState(text);
    // A paste too long for the update's own parse: the tree stops inside it.
    state = state.update({ changes: { from: 0, insert: `${text.repeat(3)}\n\n` } }).state;
    expect(allBlocks(state)).toEqual(scanBlocks(state));
    const shownEnd = syntaxTree(state).topNode.lastChild?.to ?? 0;
    expect(shownEnd).toBeLessThan(3 * text.length);
    // Parsed on, the tree takes the old one's subtrees after the paste, past where it ended.
    ensureSyntaxTree(state, state.doc.length, 60_000);
    state = state.update({}).state;
    expect(allBlocks(state)).toEqual(scanBlocks(state));
    expect(allBlocks(state)).toEqual(scanBlocks(blockState(state.doc.toString())));
  });

  it('blocks kept through edits while the tree reaches more or less far are those of a full scan', () => {
    const parts = [TABLE, '![[그림.png]]', '문단 글', '- 목록', '```\n| a |\n|---|\n```', '---\n\n![[b.png]]'];
    const next = seeded(11);
    const doc = `---\n제목: 가\n---\n\n${Array.from({ length: 400 }, (_, i) => parts[i % parts.length]).join('\n\n')}`;
    let state = EditorState.create({ doc, extensions: [markdownSupport(), blockWidgetsExtension(), images] });
    for (let i = 0; i < 200; i += 1) {
      const at = next(state.doc.length + 1);
      const insert = ['|', '\n', '\n\n', '가', '```', '', '![[c.png]]\n'][next(7)]!;
      const to = Math.min(state.doc.length, at + next(4) * next(8));
      state = state.update({ changes: { from: at, to, insert } }).state;
      // The parse goes on sometimes; without it the tree is as far as the update's own parse got.
      if (next(3) === 0) {
        ensureSyntaxTree(state, next(state.doc.length + 1), 5000);
        state = state.update({}).state;
      }
      expect(allBlocks(state)).toEqual(scanBlocks(state));
    }
  });
});

describe('open, closed and selected', () => {
  const doc = `앞\n\n${TABLE}\n\n뒤`;
  const table = { from: doc.indexOf(TABLE), to: doc.indexOf(TABLE) + TABLE.length };

  it('a block opens by effect, is then no widget, and closes when the selection leaves it', () => {
    let state = blockState(doc);
    state = state.update({ effects: setOpenBlock.of({ kind: 'table', ...table }), selection: { anchor: table.from + 2 } }).state;
    expect(openBlockKind(state)).toBe('table');
    expect(closedBlocks(state)).toEqual([]);
    expect(coveredByBlock(state, table.from, table.to)).toBe(false);
    // Typing inside the open source keeps it open and its range follows.
    state = state.update({ changes: { from: table.to, insert: '\n| 3 | 4 |' }, selection: { anchor: table.to + 4 } }).state;
    expect(openBlockKind(state)).toBe('table');
    state = state.update({ selection: { anchor: 0 } }).state;
    expect(openBlockKind(state)).toBeNull();
    expect(shown(state)).toEqual([`table ${JSON.stringify(`${TABLE}\n| 3 | 4 |`)}`]);
  });

  it('switching to reading mode closes the open block, and none opens there', () => {
    const mode = new Compartment();
    let state = blockState(doc, [images, mode.of([])]);
    state = state.update({ effects: setOpenBlock.of({ kind: 'table', ...table }), selection: { anchor: table.from + 2 } }).state;
    state = state.update({ effects: mode.reconfigure([readingModeFacet.of(true), EditorState.readOnly.of(true)]) }).state;
    expect(openBlockKind(state)).toBeNull();
    expect(openBlockKind(state.update({ effects: setOpenBlock.of({ kind: 'table', ...table }) }).state)).toBeNull();
  });

  it('selectedBlock needs the exact range; blockAtCursor counts both ends', () => {
    const state = blockState(doc, images, EditorSelection.single(table.from, table.to));
    expect(selectedBlock(state)?.kind).toBe('table');
    expect(selectedBlock(state.update({ selection: { anchor: table.from, head: table.to - 1 } }).state)).toBeNull();
    for (const at of [table.from, table.to]) {
      expect(blockAtCursor(blockState(doc, [], EditorSelection.single(at)))).not.toBeNull();
    }
    expect(blockAtCursor(blockState(doc, [], EditorSelection.single(table.to + 1)))).toBeNull();
  });
});

describe('the block filter', () => {
  const doc = `- [ ] 할 일\n\n${TABLE}\n\n뒤`;
  const table = { from: doc.indexOf(TABLE), to: doc.indexOf(TABLE) + TABLE.length };
  const selected = () => blockState(doc, images, EditorSelection.single(table.from, table.to));

  it('typing on a selected table changes nothing and keeps it selected', () => {
    const state = selected();
    const after = state.update({ changes: { from: table.from, to: table.to, insert: 'x' }, userEvent: 'input.type' }).state;
    expect(after.doc.toString()).toBe(doc);
    expect(selectedBlock(after)).not.toBeNull();
    const dropped = state.update({ changes: { from: table.to, insert: 'x' }, userEvent: 'move.drop' }).state;
    expect(dropped.doc.toString()).toBe(doc);
  });

  it('changes elsewhere pass while a table is selected or holds the cursor', () => {
    for (const state of [selected(), blockState(doc, images, EditorSelection.single(table.to))]) {
      const toggled = state.update({ changes: { from: 3, to: 4, insert: 'x' }, userEvent: 'input.toggle' }).state;
      expect(toggled.doc.toString()).toBe(doc.replace('[ ]', '[x]'));
      const pasted = state.update({ changes: { from: doc.length, insert: '붙임' }, userEvent: 'input.paste' }).state;
      expect(pasted.doc.toString()).toBe(`${doc}붙임`);
    }
  });

  it("the block machinery's own edits and other user events pass", () => {
    const state = selected();
    const own = state.update({ changes: { from: table.from + 2, to: table.from + 3, insert: 'z' }, userEvent: 'input.table', annotations: blockEditAnnotation.of(true) });
    expect(own.state.sliceDoc(table.from, table.from + 4)).toBe('| z ');
    const deleted = state.update({ changes: { from: table.from, to: table.to }, userEvent: 'delete.selection' });
    expect(deleted.state.doc.toString()).not.toContain('| a |');
  });

  it('a cursor that lands inside a closed block selects the whole block, except in reading mode', () => {
    const state = blockState(doc);
    for (const at of [table.from, table.from + 5, table.to]) {
      expect(selectedBlock(state.update({ selection: { anchor: at }, userEvent: 'select' }).state)).not.toBeNull();
    }
    expect(state.update({ selection: { anchor: table.to + 1 } }).state.selection.main.empty).toBe(true);
    const reading = blockState(doc, [images, readingModeFacet.of(true)]);
    expect(reading.update({ selection: { anchor: table.from + 5 } }).state.selection.main.empty).toBe(true);
  });
});
