import { describe, expect, it } from 'vitest';
import {
  ancestorFolders,
  folderTreeRows,
  offersCreation,
  quickOpenRows,
  quickOpenScore,
  searchNotes,
  type QuickOpenRow,
} from './quickOpen';

describe('quickOpenScore', () => {
  it.each<[string, string, string, number | null]>([
    ['a title equal to the query', '회의.md', '회의', 1000],
    ['a title beginning with it: 900 − title length', '회의록.md', '회의', 897],
    ['a title containing it: 800 − title length', '주간 회의.md', '회의', 795],
    ['the path containing it: 600 − path length', '회의/안건.md', '회의/안', 600 - 8],
    ['a folder path typed as the query', '프로젝트/알파/계획.md', '프로젝트/알파', 600 - 13],
    ['in order, the query’s space matching nothing: 300 − path length', 'axxb.md', 'a b', 293],
    ['in order through folders', 'ab/cd.md', 'ac', 300 - 8],
    ['letters out of order do not match', 'ba.md', 'ab', null],
    ['letter case and surrounding spaces are ignored', 'Meeting.md', '  MEET ', 900 - 7],
    ['an NFD title matches an NFC query', '회의'.normalize('NFD') + '.md', '회의', 1000],
    ['an NFD query matches an NFC title', '회의.md', '회의'.normalize('NFD'), 1000],
    ['a blank query scores 0', 'a.md', '   ', 0],
    ['a ".md" ending in any letter case stays out of the title', 'x.MD', 'x', 1000],
    ['lengths count UTF-16 code units', '😀노트.md', '노트', 800 - 4],
  ])('%s', (_what, path, query, score) => {
    expect(quickOpenScore(path, query)).toBe(score);
  });
});

describe('searchNotes', () => {
  it('orders by score, ties by path with the Korean collator, and lists the first 50', () => {
    expect(searchNotes(['주간 회의.md', '회의록.md', '회의.md', 'x/회의.md'], '회의')).toEqual([
      '회의.md',
      'x/회의.md',
      '회의록.md',
      '주간 회의.md',
    ]);
    // Numbers by value: 2 before 10.
    expect(searchNotes(['a/노트10.md', 'a/노트2.md', 'a/노트1.md'], '노트')).toEqual(['a/노트1.md', 'a/노트2.md', 'a/노트10.md']);
    const many = Array.from({ length: 120 }, (_, i) => `f/메모 ${String(i).padStart(3, '0')}.md`);
    const listed = searchNotes(many, '메모');
    expect(listed).toHaveLength(50);
    expect(listed[0]).toBe('f/메모 000.md');
    expect(listed[49]).toBe('f/메모 049.md');
  });

  it('keeps the same order as scoring and sorting every note', () => {
    const words = ['회의', '회의록', '주간', '노트', 'Note', 'note', '계획', 'a', 'b'];
    const paths: string[] = [];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % words.length;
    for (let i = 0; i < 400; i += 1) paths.push(`${words[next()]}/${words[next()]} ${words[next()]}${i % 7}.md`);
    const collator = new Intl.Collator('ko', { numeric: true, sensitivity: 'base' });
    for (const query of ['회의', '노트', 'n', 'a b', '계획/', '회 록']) {
      const expected = paths
        .map((path, index) => ({ path, index, score: quickOpenScore(path, query) }))
        .filter((entry) => entry.score !== null)
        .sort((a, b) => b.score! - a.score! || collator.compare(a.path, b.path) || a.index - b.index)
        .slice(0, 50)
        .map((entry) => entry.path);
      expect(searchNotes(paths, query)).toEqual(expected);
    }
  });
});

describe('offersCreation', () => {
  it.each<[string, string[], string, boolean, boolean]>([
    ['a name no note has', ['a.md'], '새 노트', false, true],
    ['a blank query', ['a.md'], '  ', false, false],
    ['a query with a "/"', ['a.md'], 'x/새', false, false],
    ['reference mode', ['a.md'], '새 노트', true, false],
    ['a title equal after NFC and lower case', ['폴더/Note 회의.md'], ' note 회의'.normalize('NFD'), false, false],
  ])('%s', (_what, paths, query, reference, offered) => {
    expect(offersCreation(paths, query, reference)).toBe(offered);
  });
});

describe('the browsing tree', () => {
  const paths = ['나/다.md', '가.md', '나/가/하.md', '하.md', '나/나.md', '10/a.md', '2/a.md'];

  const shown = (rows: QuickOpenRow[]) =>
    rows.map((row) =>
      row.kind === 'folder' ? `${'  '.repeat(row.depth)}${row.open ? '▾' : '▸'}${row.name}` : row.kind === 'note' ? `${'  '.repeat(row.depth)}${row.path}` : '+',
    );

  it('lists folders first, sorted by the collator, open ones with their rows, then the notes', () => {
    expect(shown(folderTreeRows(paths, new Set()))).toEqual(['▸2', '▸10', '▸나', '가.md', '하.md']);
    expect(shown(folderTreeRows(paths, new Set(['나', '나/가'])))).toEqual([
      '▸2',
      '▸10',
      '▾나',
      '  ▾가',
      '    나/가/하.md',
      '  나/나.md',
      '  나/다.md',
      '가.md',
      '하.md',
    ]);
    // A folder inside a closed one stays hidden even when it is in the open set.
    expect(shown(folderTreeRows(paths, new Set(['나/가'])))).toEqual(['▸2', '▸10', '▸나', '가.md', '하.md']);
  });

  it('starts from every folder above the open note, nearest first', () => {
    expect(ancestorFolders('a/b/c.md')).toEqual(['a/b', 'a']);
    expect(ancestorFolders('c.md')).toEqual([]);
  });

  it('shows the tree only in reference mode with a blank query; a creation row follows the search', () => {
    const open = new Set<string>();
    expect(quickOpenRows(paths, ' ', true, ['가.md'], open)[0]).toEqual({ kind: 'folder', dir: '2', name: '2', depth: 0, open: false });
    expect(quickOpenRows(paths, '', false, ['하.md', '가.md'], open)).toEqual([
      { kind: 'note', path: '하.md', depth: 0 },
      { kind: 'note', path: '가.md', depth: 0 },
    ]);
    expect(quickOpenRows(paths, '나다', false, [], open)).toEqual([
      { kind: 'note', path: '나/다.md', depth: 0 },
      { kind: 'create' },
    ]);
    expect(quickOpenRows(paths, '나다', true, [], open)).toEqual([{ kind: 'note', path: '나/다.md', depth: 0 }]);
  });
});

describe('searching as the query is typed and erased', () => {
  it('answers each step as a fresh search of the whole listing would', () => {
    const paths = ['일/회의록.md', '회의.md', '회 의 a.md', '회계/의견.md', 'ab/회의 b.md', 'Σ/ΣΑΣ.md', 'x\ny.md'];
    const fresh = (query: string) => searchNotes([...paths], query);
    const steps = ['회', '회의', '회의 ', '회의 b', '회의', '회', '', 'σ', 'σα', 'σας', 'x', 'x\ny', 'x'];
    for (const step of steps) expect(searchNotes(paths, step), step).toEqual(fresh(step));
  });
});
