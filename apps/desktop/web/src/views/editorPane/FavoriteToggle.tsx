// The star of the open note in the tool row: filled while the note is a favorite.

import { findFavorite, toggleFavorite } from '../../app/favorites';
import { useAppStore } from '../../app/store';
import { ADD_FAVORITE, REMOVE_FAVORITE } from '../explorer/favorites';
import { StarIcon } from '../icons';

export function FavoriteToggle({ className }: { className: string }) {
  const path = useAppStore((s) => s.doc?.path ?? null);
  const starred = useAppStore((s) => path !== null && findFavorite(s.favorites, path) !== undefined);
  if (path === null) return null;
  const label = starred ? REMOVE_FAVORITE : ADD_FAVORITE;
  return (
    <button
      type="button"
      className={className}
      aria-pressed={starred}
      aria-label={label}
      title={label}
      onClick={() => void toggleFavorite(path, 'note')}
    >
      <StarIcon filled={starred} className="text-mf-accent" />
    </button>
  );
}
