import { beforeEach, describe, expect, it } from 'vitest';
import { appStore } from '../../app/store';
import { freshPage, listing } from '../../app/testing/core';
import type { FavoriteEntry } from '../../app/types';
import { ItemDragType } from './dragDrop';
import { FavoriteDragType, favoriteMenuItem, favoriteRowMenu, isFavoriteDrag, readFavoriteDrop } from './favorites';

const entry = (id: string, path: string): FavoriteEntry => ({ id, path, kind: 'note', exists: true });

beforeEach(freshPage);

describe('readFavoriteDrop', () => {
  const data = (values: Record<string, string>) => ({ getData: (type: string) => values[type] ?? '' });
  it.each<[string, Record<string, string>, unknown]>([
    ['a favorite row', { [FavoriteDragType]: '01F' }, { id: '01F' }],
    ['a favorite wins over items', { [FavoriteDragType]: '01F', [ItemDragType]: '[{"file":"a.md"}]' }, { id: '01F' }],
    ['one note in a list', { [ItemDragType]: '[{"file":"a.md"}]' }, { path: 'a.md', kind: 'note' }],
    ['one folder as an object', { [ItemDragType]: '{"folder":"d/e"}' }, { path: 'd/e', kind: 'folder' }],
    ['the top folder', { [ItemDragType]: '[{"folder":""}]' }, null],
    ['an attachment', { [ItemDragType]: '[{"attachment":"p.png"}]' }, null],
    ['two items', { [ItemDragType]: '[{"file":"a.md"},{"file":"b.md"}]' }, null],
    ['no items', { [ItemDragType]: '[]' }, null],
    ['unreadable JSON', { [ItemDragType]: '[{"file"' }, null],
    ['a path that is no text', { [ItemDragType]: '[{"file":3}]' }, null],
    ['nothing at all', {}, null],
  ])('%s', (_name, values, expected) => {
    expect(readFavoriteDrop(data(values))).toEqual(expected);
  });

  it.each<[string[], boolean]>([
    [[FavoriteDragType], true],
    [[ItemDragType], true],
    [['Files'], false],
    [['application/x-mirefolio-attachment'], false],
  ])('a drag of %j is taken: %s', (types, taken) => {
    expect(isFavoriteDrag(types)).toBe(taken);
  });
});

describe('the menus', () => {
  const list = [entry('A', 'a.md'), entry('B', 'b.md'), entry('C', 'c.md')];
  it.each<[string, FavoriteEntry[], string, string[]]>([
    ['the first row has no “to the top”', list, 'A', ['맨 아래로', '즐겨찾기에서 빼기']],
    ['a middle row has both', list, 'B', ['맨 위로', '맨 아래로', '즐겨찾기에서 빼기']],
    ['the last row has no “to the bottom”', list, 'C', ['맨 위로', '즐겨찾기에서 빼기']],
    ['a single favorite can only be taken out', [entry('A', 'a.md')], 'A', ['즐겨찾기에서 빼기']],
  ])('%s', (_name, favorites, id, labels) => {
    expect(favoriteRowMenu(favorites, id).map((item) => item.label)).toEqual(labels);
  });

  it('the explorer’s entry is worded for the favorites when the menu is built', () => {
    appStore.getState().setVault('/v', listing([], { favorites: [entry('A', 'Notes/A.md')] }));
    expect(favoriteMenuItem('notes/a.md', 'note').label).toBe('즐겨찾기에서 빼기');
    expect(favoriteMenuItem('notes/b.md', 'note').label).toBe('즐겨찾기에 넣기');
  });
});
