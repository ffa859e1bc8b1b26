import { describe, expect, it } from 'vitest';
import {
  baseName,
  containsSpaceFolder,
  hasDistinctStageFolders,
  hasNoteSpaces,
  hasThoughtSpaces,
  inboxCount,
  isWithin,
  joinPath,
  memoOrSource,
  noteKind,
  noteTitle,
  parentPath,
  pathKey,
  spaceFolders,
  stageFolder,
  stageOfPath,
} from './paths';
import type { NoteSpaces } from './types';

const spaces = (slipBoxFolder: string | null, inboxFolder: string | null, quickMemoFolder: string | null): NoteSpaces => ({
  slipBoxFolder,
  inboxFolder,
  quickMemoFolder,
});

describe('path helpers', () => {
  it.each([
    ['a/b/c.md', 'c.md', 'a/b', 'c'],
    ['c.MD', 'c.MD', '', 'c'],
    ['', '', '', ''],
    ['a/.md', '.md', 'a', ''],
    ['a/notes.md.md', 'notes.md.md', 'a', 'notes.md'],
    ['a/그림.png', '그림.png', 'a', '그림.png'],
  ])('%j: base %j, parent %j, title %j', (path, base, parent, title) => {
    expect(baseName(path)).toBe(base);
    expect(parentPath(path)).toBe(parent);
    expect(noteTitle(path)).toBe(title);
  });

  it('joins a name to a folder, the top folder adding nothing', () => {
    expect(joinPath('', 'a.md')).toBe('a.md');
    expect(joinPath('x/y', 'a.md')).toBe('x/y/a.md');
  });

  it('keys paths in NFC and lower case, without trailing slashes', () => {
    const decomposed = '\u1112\u1161\u11ab\u1100\u1173\u11af/Note.MD';
    expect(pathKey(decomposed)).toBe('한글/note.md');
    expect(pathKey('Folder//')).toBe('folder');
  });

  it.each<[string, string, boolean]>([
    ['Projects/a.md', 'projects/', true],
    ['Projects/a.md', 'PROJECTS', true],
    ['projects', 'Projects', true],
    ['Projects2/a.md', 'Projects', false],
    ['Projects-old/a.md', 'Projects', false],
    ['a.md', '', false],
    ['\u1112\u1161\u11ab/a.md', '한', true],
  ])('isWithin(%j, %j) is %s', (path, folder, within) => {
    expect(isWithin(path, folder)).toBe(within);
  });
});

describe('note spaces', () => {
  it('treats absent and empty folders as not set', () => {
    for (const none of [null, undefined, spaces(null, '', null), {}]) {
      expect(spaceFolders(none)).toEqual([]);
      expect(hasNoteSpaces(none)).toBe(false);
      expect(memoOrSource('a.md', none)).toBeNull();
      expect(noteKind('a.md', none)).toBe('source');
      expect(inboxCount([], none)).toBeNull();
    }
    expect(spaceFolders(spaces('box', 'in', 'memo'))).toEqual(['box', 'in', 'memo']);
  });

  it('with only a quick-memo folder there is no thought space', () => {
    const only = spaces(null, null, '수첩');
    expect(hasThoughtSpaces(only)).toBe(false);
    expect(memoOrSource('수첩/오늘.md', only)).toBe('memo');
    expect(noteKind('수첩/오늘.md', only)).toBe('notebook');
    expect(memoOrSource('자료/책.md', only)).toBe('source');
  });

  it('lets the quick-memo folder win over a thought folder around it', () => {
    const nested = spaces('Box', null, 'Box/Memo');
    expect(noteKind('Box/Memo/a.md', nested)).toBe('notebook');
    expect(noteKind('Box/a.md', nested)).toBe('thought');
  });

  it('counts the notes of the inbox', () => {
    const files = ['00. Inbox/a.md', '00. inbox/b.md', '00. Inbox2/c.md', 'd.md'].map((path) => ({
      path,
      modifiedMs: null,
      createdMs: null,
    }));
    expect(inboxCount(files, spaces(null, '00. Inbox', null))).toBe(2);
  });

  it.each<[string, 'notebook' | 'thought' | 'source', boolean]>([
    ['', 'thought', false],
    ['Zettel', 'thought', true],
    ['Zettel/0. Slip Box', 'thought', false],
    ['zettel/0. slip box/', 'thought', false],
    ['Zettel', 'source', false],
    ['Zettel', 'notebook', false],
    ['Daily', 'notebook', true],
  ])('containsSpaceFolder(%j, %s) is %s', (folder, kind, contains) => {
    expect(containsSpaceFolder(folder, kind, spaces('Zettel/0. Slip Box', null, 'Daily/수첩'))).toBe(contains);
  });
});

describe('stages', () => {
  it('takes the deeper folder when the inbox lies inside the slip box', () => {
    const nested = spaces('Zettel', 'Zettel/Inbox', null);
    expect(stageOfPath('Zettel/Inbox/a.md', nested)).toBe('refining');
    expect(stageOfPath('Zettel/b.md', nested)).toBe('settled');
    expect(stageOfPath('Other/c.md', nested)).toBeNull();
    expect(stageFolder('refining', nested)).toBe('Zettel/Inbox');
    expect(stageFolder('settled', nested)).toBe('Zettel');
  });

  it('takes the slip box when it lies inside the inbox', () => {
    const nested = spaces('In/Box', 'In', null);
    expect(stageOfPath('In/Box/a.md', nested)).toBe('settled');
    expect(stageOfPath('In/a.md', nested)).toBe('refining');
  });

  it('does not tell stages apart when both folders are one (in other letter case)', () => {
    const same = spaces('Zettel', 'zettel/', null);
    expect(hasDistinctStageFolders(same)).toBe(false);
    expect(stageOfPath('Zettel/a.md', same)).toBeNull();
    expect(stageFolder('refining', same)).toBeNull();
  });

  it('has no stage for a quick memo inside the inbox', () => {
    expect(stageOfPath('In/Memo/a.md', spaces('Box', 'In', 'In/Memo'))).toBeNull();
  });
});
