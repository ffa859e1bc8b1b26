import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { dropFavorite, samePathName, toggleFavorite, type FavoritePayload } from './favorites';
import { appStore } from './store';
import { freshPage, listing } from './testing/core';
import type { FavoriteEntry, FavoriteKind } from './types';

const s = () => appStore.getState();

const entry = (id: string, path: string, kind: FavoriteKind = 'note'): FavoriteEntry => ({ id, path, kind, exists: true });

/** A core holding the favorites; every change is recorded as a line. */
function fakeCore(initial: FavoriteEntry[]) {
  const list = [...initial];
  const calls: string[] = [];
  vi.spyOn(CoreApi, 'favorites').mockImplementation(async () => {
    calls.push('favorites');
    return [...list];
  });
  vi.spyOn(CoreApi, 'addFavorite').mockImplementation(async (path, kind) => {
    calls.push(`add ${path} ${kind}`);
    list.push(entry('new', path, kind));
    return null;
  });
  vi.spyOn(CoreApi, 'removeFavorite').mockImplementation(async (id) => {
    calls.push(`remove ${id}`);
    return null;
  });
  vi.spyOn(CoreApi, 'moveFavorite').mockImplementation(async (id, before) => {
    calls.push(`move ${id} ${before}`);
    return null;
  });
  return calls;
}

const starred = [entry('A', '가/첫째.md'), entry('B', 'Notes/Plan.md'), entry('C', '폴더', 'folder')];

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['가/첫째.md'], { favorites: starred }));
});

describe('samePathName', () => {
  it.each([
    ['Notes/Plan.md', 'notes/plan.md', true],
    ['카페.md', '카페.md'.normalize('NFD'), true],
    ['a/b.md', 'a/b', false],
    ['a.md', 'b.md', false],
  ])('%s ~ %s: %s', (a, b, same) => {
    expect(samePathName(a, b)).toBe(same);
  });
});

describe('dropFavorite', () => {
  // Every drop reads the list afterwards ("favorites" at the end).
  it.each<[string, FavoritePayload, string | null, string[]]>([
    ['a favorite onto another lands before it', { id: 'A' }, 'C', ['move A C']],
    ['a favorite onto itself does nothing', { id: 'B' }, 'B', []],
    ['a favorite onto the end goes last', { id: 'A' }, null, ['move A null']],
    ['a starred note, written otherwise, moves the favorite', { path: 'notes/plan.md', kind: 'note' }, 'A', ['move B A']],
    ['a starred note onto its own row does nothing', { path: 'Notes/Plan.md', kind: 'note' }, 'B', []],
    ['a new note onto the end is only added', { path: 'x.md', kind: 'note' }, null, ['add x.md note']],
    [
      'a new folder onto a row is added and then moved there',
      { path: 'd/e', kind: 'folder' },
      'B',
      ['add d/e folder', 'favorites', 'move new B'],
    ],
  ])('%s', async (_name, payload, before, expected) => {
    const calls = fakeCore(starred);
    await dropFavorite(payload, before);
    expect(calls).toEqual([...expected, 'favorites']);
  });

  it('a failure becomes the problem with the core’s text, and the list is read again', async () => {
    const calls = fakeCore(starred);
    vi.mocked(CoreApi.moveFavorite).mockRejectedValueOnce('파일이나 폴더가 없습니다: A');
    await dropFavorite({ id: 'A' }, null);
    expect(s().problem).toEqual({ kind: 'failed', message: '파일이나 폴더가 없습니다: A' });
    expect(calls).toEqual(['favorites']);
    expect(s().favorites.map((f) => f.id)).toEqual(['A', 'B', 'C']);
  });
});

describe('toggleFavorite', () => {
  it.each<[string, string, FavoriteKind, string]>([
    ['a starred note is taken out', '가/첫째.md', 'note', 'remove A'],
    ['the comparison ignores letter case', 'NOTES/plan.md', 'note', 'remove B'],
    ['a folder not yet starred is put in', '폴더/안', 'folder', 'add 폴더/안 folder'],
  ])('%s', async (_name, path, kind, expected) => {
    const calls = fakeCore(starred);
    await toggleFavorite(path, kind);
    expect(calls).toEqual([expected, 'favorites']);
  });
});
