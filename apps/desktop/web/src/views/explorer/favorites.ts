// The favorites as menus and drags see them: the star entry of the explorer's menus,
// the menu of a favorite row, and what a drop on the favorites carries.

import { findFavorite, moveFavorite, removeFavorite, toggleFavorite, type FavoritePayload } from '../../app/favorites';
import { appStore } from '../../app/store';
import type { FavoriteEntry, FavoriteKind } from '../../app/types';
import type { MenuItem } from '../ContextMenu';
import { ItemDragType } from './dragDrop';

export const FavoriteDragType = 'application/x-mirefolio-favorite';

export const ADD_FAVORITE = '즐겨찾기에 넣기';
export const REMOVE_FAVORITE = '즐겨찾기에서 빼기';

/** The star entry of a note's or folder's menu, worded for the favorites as they are now. */
export function favoriteMenuItem(path: string, kind: FavoriteKind): MenuItem {
  const starred = findFavorite(appStore.getState().favorites, path) !== undefined;
  return { label: starred ? REMOVE_FAVORITE : ADD_FAVORITE, run: () => void toggleFavorite(path, kind) };
}

/** The menu of a favorite row: to the top, to the bottom (where it is not already), out. */
export function favoriteRowMenu(favorites: readonly FavoriteEntry[], id: string): MenuItem[] {
  const at = favorites.findIndex((favorite) => favorite.id === id);
  const first = favorites[0];
  const items: MenuItem[] = [];
  if (at > 0 && first) items.push({ label: '맨 위로', run: () => void moveFavorite(id, first.id) });
  if (at >= 0 && at < favorites.length - 1) items.push({ label: '맨 아래로', run: () => void moveFavorite(id, null) });
  items.push({ label: REMOVE_FAVORITE, run: () => void removeFavorite(id) });
  return items;
}

/** Whether a drag may end on the favorites: a favorite or explorer items (sorted out at the drop). */
export function isFavoriteDrag(types: readonly string[]): boolean {
  return types.includes(FavoriteDragType) || types.includes(ItemDragType);
}

function itemPayload(item: unknown): FavoritePayload | null {
  if (typeof item !== 'object' || item === null) return null;
  const { file, folder } = item as { file?: unknown; folder?: unknown };
  if (typeof file === 'string') return { path: file, kind: 'note' };
  if (typeof folder === 'string' && folder !== '') return { path: folder, kind: 'folder' };
  return null;
}

/**
 * What a drop carries: a favorite's id, or one explorer note or folder. Several
 * items, an attachment, unreadable data or none give null.
 */
export function readFavoriteDrop(data: Pick<DataTransfer, 'getData'>): FavoritePayload | null {
  const id = data.getData(FavoriteDragType);
  if (id !== '') return { id };
  let value: unknown;
  try {
    value = JSON.parse(data.getData(ItemDragType));
  } catch {
    return null;
  }
  if (Array.isArray(value)) return value.length === 1 ? itemPayload(value[0]) : null;
  return itemPayload(value);
}
