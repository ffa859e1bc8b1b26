import { describe, expect, it } from 'vitest';
import type { FileAction, FileActionKind } from '../../app/fileActions';
import type { NoteTemplate } from '../../app/types';
import {
  FileActionTexts,
  buildNoteContent,
  commonParent,
  confirmDisabled,
  confirmLabel,
  currentFolder,
  fallbackTarget,
  folderChoices,
  folderOptionLabel,
  initialDestination,
  initialName,
  isDestinationKind,
  isLinkAwareKind,
  isManyKind,
  isMoveKind,
  isNameKind,
  manyLines,
  recentChoices,
  templateGroups,
  trashPlaceText,
  withRecentTemplate,
} from './fileActionModel';

const folders = ['d', 'd/e', 'd/e/g', 'de', 'x'];

describe('kinds', () => {
  // kind, title, first label, then label, groups [name, destination, link-aware, move, many]
  it.each<[FileActionKind, string, string, string, boolean[]]>([
    ['new', '새 노트', '만들기', '만들기', [true, true, false, false, false]],
    ['newFolder', '새 폴더', '만들기', '만들기', [true, true, false, false, false]],
    ['rename', '이름 바꾸기', '링크 미리보기', '링크 갱신 후 변경', [true, false, true, false, false]],
    ['move', '다른 폴더로 옮기기', '링크 미리보기', '링크 갱신 후 변경', [false, true, true, true, false]],
    ['trash', '휴지통으로 보내기', '휴지통으로', '휴지통으로', [false, false, false, false, false]],
    ['renameFolder', '폴더 이름 바꾸기', '링크 미리보기', '링크 갱신 후 변경', [true, false, true, false, false]],
    ['moveFolder', '폴더 옮기기', '링크 미리보기', '링크 갱신 후 변경', [false, true, true, true, false]],
    ['trashFolder', '폴더를 휴지통으로 보내기', '휴지통으로', '휴지통으로', [false, false, false, false, false]],
    ['moveMany', '여러 개 옮기기', '링크 미리보기', '링크 갱신 후 변경', [false, true, true, true, true]],
    ['trashMany', '여러 개를 휴지통으로 보내기', '휴지통으로', '휴지통으로', [false, false, false, false, true]],
    ['trashAttachment', '첨부 파일을 휴지통으로 보내기', '휴지통으로', '휴지통으로', [false, false, false, false, false]],
  ])('%s', (kind, title, before, after, groups) => {
    expect(FileActionTexts[kind].title).toBe(title);
    expect([confirmLabel(kind, false), confirmLabel(kind, true)]).toEqual([before, after]);
    expect([isNameKind, isDestinationKind, isLinkAwareKind, isMoveKind, isManyKind].map((test) => test(kind))).toEqual(
      groups,
    );
  });

  it.each<[FileAction, string, string, string]>([
    [{ kind: 'new', dir: 'd' }, '제목 없음', 'd', 'd'],
    [{ kind: 'newFolder', dir: '' }, '새 폴더', '', ''],
    [{ kind: 'rename', path: 'd/노트.MD' }, '노트', 'd', 'd'],
    [{ kind: 'move', path: 'd/노트.md', toDir: 'x' }, '노트', 'd', 'x'],
    [{ kind: 'renameFolder', path: 'd/e' }, 'e', 'd', 'd'],
    [{ kind: 'trashAttachment', path: 'd/그림.png' }, '그림.png', 'd', 'd'],
    [{ kind: 'moveMany', paths: ['d/a.md', 'd/e'] }, '', 'd', 'd'],
    [{ kind: 'moveMany', paths: ['d/a.md', 'x/b.md'], toDir: 'de' }, '', '', 'de'],
  ])('first values of %j', (action, name, current, destination) => {
    expect([initialName(action), currentFolder(action), initialDestination(action)]).toEqual([name, current, destination]);
  });
});

describe('checks', () => {
  it.each<[string, FileAction, string, boolean]>([
    ['a move to its own folder', { kind: 'move', path: 'd/a.md' }, 'd', true],
    ['a move elsewhere', { kind: 'move', path: 'd/a.md' }, '', false],
    ['a folder move to its own parent', { kind: 'moveFolder', path: 'd/e' }, 'd', true],
    ['many from one folder, back into it', { kind: 'moveMany', paths: ['d/a.md', 'd/b.md'] }, 'd', true],
    ['many from different folders, to the top', { kind: 'moveMany', paths: ['d/a.md', 'b.md'] }, '', false],
    ['a rename', { kind: 'rename', path: 'd/a.md' }, 'd', false],
  ])('%s', (_name, action, destination, disabled) => {
    expect(confirmDisabled(action, false, destination)).toBe(disabled);
    expect(confirmDisabled(action, true, destination)).toBe(true);
  });
});

describe('folder choices and recent destinations', () => {
  it('offers the top and every folder, but never a moved folder or anything below it', () => {
    expect(folderChoices({ kind: 'move', path: 'd/a.md' }, folders)).toEqual(['', ...folders]);
    expect(folderChoices({ kind: 'moveFolder', path: 'd/e' }, folders)).toEqual(['', 'd', 'de', 'x']);
    expect(folderChoices({ kind: 'moveMany', paths: ['d', 'x/b.md', 'x'] }, folders)).toEqual(['', 'de']);
    expect(folderOptionLabel('')).toBe('(맨 위)');
    expect(folderOptionLabel('d/e')).toBe('d/e');
  });

  it('recent folders are offered to moves only, and only those still among the choices', () => {
    const action: FileAction = { kind: 'moveFolder', path: 'd/e' };
    const choices = folderChoices(action, folders);
    expect(recentChoices(action, ['gone', 'd/e/g', 'x', ''], choices)).toEqual(['x', '']);
    expect(recentChoices({ kind: 'new', dir: '' }, ['x'], ['', 'x'])).toEqual([]);
    expect(recentChoices(action, ['gone'], choices)).toEqual([]);
  });

  it('the common parent is the one folder all share, else the top', () => {
    expect(commonParent(['d/a.md', 'd/e'])).toBe('d');
    expect(commonParent(['d/a.md', 'de/b.md'])).toBe('');
    expect(manyLines(['d/a.md', 'd/e'], folders)).toEqual(['d/a.md', 'd/e/']);
  });

  it('says where trashed things can be restored from', () => {
    expect(trashPlaceText('vault')).toBe('서재 안 .trash 폴더에서 되살릴 수 있습니다 (다른 기기에서도).');
    expect(trashPlaceText('system')).toBe('이 PC의 Windows 휴지통에서 되살릴 수 있습니다.');
  });
});

describe('templates', () => {
  const t = (name: string, text = ''): NoteTemplate => ({ path: `틀/${name}.md`, name, text });

  it('recently used first in stored order, the rest by name; a vanished recent one is not offered', () => {
    const templates = [t('회의 10'), t('일기'), t('회의 9'), t('독서')];
    const groups = templateGroups(templates, ['틀/독서.md', '틀/없음.md', '틀/회의 10.md']);
    expect(groups.recent.map((x) => x.name)).toEqual(['독서', '회의 10']);
    expect(groups.others.map((x) => x.name)).toEqual(['일기', '회의 9']);
    expect(withRecentTemplate(['a', 'b', 'c', 'd', 'e'], 'c')).toEqual(['c', 'a', 'b', 'd', 'e']);
    expect(withRecentTemplate(['a', 'b', 'c', 'd', 'e'], 'f')).toEqual(['f', 'a', 'b', 'c', 'd']);
  });

  it.each<[string, NoteTemplate | null, string, string | null, { text: string; cursor: number } | null]>([
    ['neither template nor source: an empty note', null, '제목', null, null],
    ['a source without a template', null, '제목', '자료/원문', { text: '출처: [[자료/원문]]\n\n', cursor: 15 }],
    [
      'title and two cursor marks',
      t('x', '# {{title}}\n{{cursor}}본문{{cursor}}'),
      '  회의.MD ',
      null,
      { text: '# 회의\n본문', cursor: 5 },
    ],
    ['a source field filled, and left empty without a source', t('x', '[{{source}}]'), 'a', null, { text: '[]', cursor: 2 }],
    ['a source field used twice', t('x', '{{source}} {{source}}'), 'a', 'b', { text: '[[b]] [[b]]', cursor: 11 }],
    [
      'a source line after the front matter; the body keeps its first line',
      t('x', '---\ntags: []\n---\n\n본문'),
      'a',
      'b',
      { text: '---\ntags: []\n---\n출처: [[b]]\n\n\n본문', cursor: 31 },
    ],
    ['a source line at the top without front matter', t('x', '본문'), 'a', 'b', { text: '출처: [[b]]\n\n본문', cursor: 13 }],
  ])('%s', (_name, template, name, target, content) => {
    expect(buildNoteContent(template, name, target)).toEqual(content);
  });

  it('the source target falls back to the path without ".md"', () => {
    expect(fallbackTarget('자료/원문.MD')).toBe('자료/원문');
  });
});
