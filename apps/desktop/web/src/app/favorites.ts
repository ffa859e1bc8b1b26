// Changing the vault's favorites: starring and unstarring, and placing a dropped
// note, folder or favorite in the order. Every change goes through
// `runFavoriteChange`, so a failure is shown and the list is read again either way.

import { CoreApi } from './core';
import { appStore } from './store';
import type { FavoriteEntry, FavoriteKind } from './types';
import { runFavoriteChange } from './vault';

/** Two paths name the same favorite when they are equal after NFC and lower-casing. */
export function samePathName(a: string, b: string): boolean {
  return a.normalize('NFC').toLowerCase() === b.normalize('NFC').toLowerCase();
}

export function findFavorite(favorites: readonly FavoriteEntry[], path: string): FavoriteEntry | undefined {
  return favorites.find((favorite) => samePathName(favorite.path, path));
}

/** What a drop on the favorites carries: a favorite of the list, or a note or folder. */
export type FavoritePayload = { id: string } | { path: string; kind: FavoriteKind };

const favorites = () => appStore.getState().favorites;

export function toggleFavorite(path: string, kind: FavoriteKind): Promise<void> {
  return runFavoriteChange(async () => {
    const existing = findFavorite(favorites(), path);
    if (existing) await CoreApi.removeFavorite(existing.id);
    else await CoreApi.addFavorite(path, kind);
  });
}

/** Places the payload before the favorite `before`, or at the end when it is null. */
export function dropFavorite(payload: FavoritePayload, before: string | null): Promise<void> {
  return runFavoriteChange(async () => {
    if ('id' in payload) {
      if (payload.id !== before) await CoreApi.moveFavorite(payload.id, before);
      return;
    }
    const existing = findFavorite(favorites(), payload.path);
    if (existing) {
      if (existing.id !== before) await CoreApi.moveFavorite(existing.id, before);
      return;
    }
    await CoreApi.addFavorite(payload.path, payload.kind);
    if (before === null) return;
    const added = findFavorite(await CoreApi.favorites(), payload.path);
    if (added && added.id !== before) await CoreApi.moveFavorite(added.id, before);
  });
}

export function moveFavorite(id: string, before: string | null): Promise<void> {
  return runFavoriteChange(() => CoreApi.moveFavorite(id, before));
}

export function removeFavorite(id: string): Promise<void> {
  return runFavoriteChange(() => CoreApi.removeFavorite(id));
}
