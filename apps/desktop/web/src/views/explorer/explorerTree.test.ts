import { beforeEach, describe, expect, it } from 'vitest';
import type { FileEntry, NoteSpaces } from '../../app/types';
import {
  buildExplorerTree,
  effectiveOpen,
  entryComparator,
  explorerSpaces,
  pick,
  readClosedStages,
  readExplorerSort,
  readExplorerSpace,
  visibleItems,
  type ExplorerItem,
  type TreeFolder,
} from './explorerTree';

const none = { shiftKey: false, ctrlKey: false, metaKey: false };
const file = (path: string, modifiedMs: number | null = 1, createdMs: number | null = 1): FileEntry => ({
  path,
  modifiedMs,
  createdMs,
});
const spaces = (values: Partial<NoteSpaces>): NoteSpaces => ({
  slipBoxFolder: null,
  inboxFolder: null,
  quickMemoFolder: null,
  ...values,
});

/** The tree as lines: folders with "/", sections with their label and count, indented by depth. */
function outline(node: TreeFolder, depth = 0): string[] {
  const pad = '  '.repeat(depth);
  return [
    ...node.folders.flatMap((folder) => [
      `${pad}${folder.section ? `[${folder.section.label} ${folder.section.count}]` : `${folder.name}/`}`,
      ...outline(folder, depth + 1),
    ]),
    ...node.files.map((entry) => `${pad}${entry.path}`),
    ...node.attachments.map((path) => `${pad}@${path}`),
  ];
}

beforeEach(() => localStorage.clear());

describe('the spaces offered', () => {
  it.each<[string, Partial<NoteSpaces>, string[]]>([
    ['without note spaces only everything', {}, ['전체']],
    ['with only a quick memo folder', { quickMemoFolder: '수첩' }, ['전체', '수첩', '서재']],
    ['with a slip box', { slipBoxFolder: '0. Slip Box' }, ['전체', '자료', '생각']],
    ['with all three', { slipBoxFolder: 's', inboxFolder: 'i', quickMemoFolder: 'q' }, ['전체', '수첩', '자료', '생각']],
  ])('%s', (_name, values, labels) => {
    expect(explorerSpaces(spaces(values)).map(([, label]) => label)).toEqual(labels);
  });

  it('reads stored choices, falling back to the defaults', () => {
    expect([readExplorerSpace(), readExplorerSort('all'), readExplorerSort('memo')]).toEqual(['all', 'name', 'modified']);
    localStorage.setItem('mirefolio.explorerSpace', 'memo');
    localStorage.setItem('mirefolio.explorerSort', 'bogus');
    localStorage.setItem('mirefolio.explorerSort.memo', 'created');
    localStorage.setItem('mirefolio.explorerThoughtClosed', JSON.stringify(['refining', 'x', 'settled', 'refining']));
    expect([readExplorerSpace(), readExplorerSort('all'), readExplorerSort('memo')]).toEqual(['memo', 'name', 'created']);
    expect(readClosedStages()).toEqual(['refining', 'settled']);
  });
});

describe('sorting', () => {
  it('by name compares numbers by value; by time puts the newest first, equal times by name, none last', () => {
    const names = [file('노트 10.md'), file('노트 9.md'), file('노트 1.md')];
    expect(names.sort(entryComparator('name')).map((f) => f.path)).toEqual(['노트 1.md', '노트 9.md', '노트 10.md']);
    const times = [file('b.md', 5), file('none.md', null), file('a.md', 5), file('new.md', 9)];
    expect(times.sort(entryComparator('modified')).map((f) => f.path)).toEqual(['new.md', 'a.md', 'b.md', 'none.md']);
  });
});

describe('building the tree', () => {
  it('nests folders, notes and attachments, folders first, each list sorted', () => {
    const tree = buildExplorerTree(
      [file('b.md'), file('x/a.md'), file('a.md')],
      ['x', 'x/y', 'empty'],
      ['x/pic.png'],
      'name',
      'all',
      null,
    );
    expect(outline(tree)).toEqual(['empty/', 'x/', '  y/', '  x/a.md', '  @x/pic.png', 'a.md', 'b.md']);
  });

  it('the notebook space shows the quick memo folder’s contents at the top', () => {
    const memo = spaces({ quickMemoFolder: '수첩' });
    const tree = buildExplorerTree(
      [file('수첩/폰 메모.md'), file('수첩/2024/옛 메모.md'), file('자료/글.md')],
      ['수첩', '수첩/2024', '자료'],
      [],
      'name',
      'notebook',
      memo,
    );
    expect(tree.dir).toBe('수첩');
    expect(outline(tree)).toEqual(['2024/', '  수첩/2024/옛 메모.md', '수첩/폰 메모.md']);
  });

  it('the memo space splits into the two stages, the inbox only in the first', () => {
    const stages = spaces({ slipBoxFolder: 'box', inboxFolder: 'box/inbox' });
    const tree = buildExplorerTree(
      [file('box/settled.md'), file('box/inbox/new.md'), file('box/topic/t.md'), file('other.md')],
      ['box', 'box/inbox', 'box/topic'],
      [],
      'name',
      'memo',
      stages,
    );
    expect(tree.dir).toBe('box');
    expect(outline(tree)).toEqual([
      '[다듬는 중 1]',
      '  box/inbox/new.md',
      '[정리된 것 2]',
      '  topic/',
      '    box/topic/t.md',
      '  box/settled.md',
    ]);
    // The settled section is always open; the refining one closes.
    expect([...effectiveOpen(tree, new Set(), ['refining'])]).toEqual(['box']);
    expect([...effectiveOpen(tree, new Set(), [])]).toEqual(['box/inbox', 'box']);
  });
});

describe('selection', () => {
  const tree = buildExplorerTree([file('a.md'), file('d/x.md'), file('d/y.md'), file('z.md')], ['d'], [], 'name', 'all', null);
  const closed = visibleItems(tree, new Set());
  const opened = visibleItems(tree, new Set(['d']));
  const keys = (items: ExplorerItem[]) => items.map((item) => JSON.stringify(item));

  it('lists the rows in the order shown, closed folders without their contents', () => {
    expect(keys(closed)).toEqual(['{"folder":"d"}', '{"file":"a.md"}', '{"file":"z.md"}']);
    expect(opened).toHaveLength(5);
  });

  it('a plain click selects one item and lets the row act; Ctrl toggles; Shift takes the range', () => {
    let result = pick({ items: [], anchor: null }, none, { file: 'a.md' }, opened);
    expect(result.used).toBe(false);
    result = pick(result.selection, { ...none, ctrlKey: true }, { file: 'z.md' }, opened);
    expect(result.used).toBe(true);
    expect(keys(result.selection.items)).toEqual(['{"file":"a.md"}', '{"file":"z.md"}']);
    result = pick(result.selection, { ...none, metaKey: true }, { file: 'a.md' }, opened);
    expect(keys(result.selection.items)).toEqual(['{"file":"z.md"}']);
    // The last Ctrl-click made a.md the anchor.
    result = pick(result.selection, { ...none, shiftKey: true }, { folder: 'd' }, opened);
    expect(keys(result.selection.items)).toEqual(['{"folder":"d"}', '{"file":"d/x.md"}', '{"file":"d/y.md"}', '{"file":"a.md"}']);
  });

  it('Shift with the anchor inside a closed folder selects only the clicked item', () => {
    const anchored = pick({ items: [], anchor: null }, none, { file: 'd/x.md' }, opened).selection;
    const result = pick(anchored, { ...none, shiftKey: true }, { file: 'z.md' }, closed);
    expect(result.used).toBe(false);
    expect(keys(result.selection.items)).toEqual(['{"file":"z.md"}']);
  });
});
