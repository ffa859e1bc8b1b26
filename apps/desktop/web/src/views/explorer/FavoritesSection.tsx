// The favorites at the top of the explorer: a collapsible list in the core's order,
// opening a note or showing a folder on a click, taking notes and folders dragged from
// the tree, reordering by dragging, and a small menu per row.

import { useState, type DragEvent, type MouseEvent } from 'react';
import { dropFavorite, samePathName } from '../../app/favorites';
import { baseName, noteTitle } from '../../app/paths';
import { PrefKeys, readPref, writeFlagPref } from '../../app/preferences';
import { useAppStore } from '../../app/store';
import type { FavoriteEntry } from '../../app/types';
import { ContextMenu, type MenuItem } from '../ContextMenu';
import { ChevronIcon, FolderIcon, NoteIcon, StarIcon } from '../icons';
import { FavoriteDragType, favoriteRowMenu, isFavoriteDrag, readFavoriteDrop } from './favorites';

export const FAVORITES_HINT = '노트·폴더를 오른쪽 클릭하거나 여기로 끌어 넣습니다';

export function missingFavoriteTitle(path: string): string {
  return `찾을 수 없습니다: ${path} (앱 밖에서 지우거나 옮김)`;
}

export interface FavoritesSectionProps {
  onOpenNote: (event: MouseEvent, path: string) => void;
  onShowFolder: (path: string) => void;
}

/** Where a drag would land: before a favorite, or at the end of the list. */
type DropTarget = { before: string } | 'end' | null;

const END = 'end' as const;

function FavoriteRow(props: {
  favorite: FavoriteEntry;
  current: boolean;
  dropBefore: boolean;
  onClick: (event: MouseEvent) => void;
  onMenu: (event: MouseEvent) => void;
  onDragOver: (event: DragEvent) => void;
  onDrop: (event: DragEvent) => void;
  onDragEnd: () => void;
}) {
  const { favorite, current, dropBefore } = props;
  const note = favorite.kind === 'note';
  const look = current ? 'bg-mf-selection font-semibold text-mf-accent shadow-[inset_2px_0_0_var(--mf-color-accent)]' : '';
  return (
    <button
      type="button"
      data-mf-favorite={favorite.path}
      title={favorite.exists ? favorite.path : missingFavoriteTitle(favorite.path)}
      aria-current={current ? 'page' : undefined}
      className={`flex w-full min-w-0 items-center gap-1.5 border-t-2 py-0.5 pr-2 pl-6 text-left hover:bg-mf-code ${
        dropBefore ? 'border-mf-accent' : 'border-transparent'
      } ${favorite.exists ? '' : 'opacity-50'} ${look}`}
      draggable
      onClick={props.onClick}
      onContextMenu={props.onMenu}
      onDragStart={(event) => {
        event.dataTransfer.setData(FavoriteDragType, favorite.id);
        event.dataTransfer.effectAllowed = 'move';
      }}
      onDragEnd={props.onDragEnd}
      onDragOver={props.onDragOver}
      onDrop={props.onDrop}
    >
      {note ? (
        <NoteIcon className={current ? 'text-mf-accent' : 'text-mf-muted'} />
      ) : (
        <FolderIcon className={current ? 'text-mf-accent' : 'text-mf-muted'} />
      )}
      <span className="min-w-0 truncate">{note ? noteTitle(favorite.path) : baseName(favorite.path)}</span>
    </button>
  );
}

export function FavoritesSection({ onOpenNote, onShowFolder }: FavoritesSectionProps) {
  const favorites = useAppStore((s) => s.favorites);
  const openNote = useAppStore((s) => s.doc?.path ?? null);
  const [open, setOpen] = useState(() => readPref(PrefKeys.favoritesOpen) !== '0');
  const [target, setTarget] = useState<DropTarget>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);

  const toggle = (): void => {
    setOpen(!open);
    writeFlagPref(PrefKeys.favoritesOpen, !open);
  };
  const sameTarget = (a: DropTarget, b: DropTarget) =>
    a === b || (typeof a === 'object' && a !== null && typeof b === 'object' && b !== null && a.before === b.before);
  const dragOver = (event: DragEvent, next: DropTarget): void => {
    if (!isFavoriteDrag([...event.dataTransfer.types])) return;
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'move';
    if (!sameTarget(target, next)) setTarget(next);
  };
  const drop = (event: DragEvent, before: string | null): void => {
    setTarget(null);
    const payload = readFavoriteDrop(event.dataTransfer);
    if (payload === null) return;
    event.preventDefault();
    event.stopPropagation();
    void dropFavorite(payload, before);
  };
  const click = (event: MouseEvent, favorite: FavoriteEntry): void => {
    if (!favorite.exists) return;
    if (favorite.kind === 'note') onOpenNote(event, favorite.path);
    else onShowFolder(favorite.path);
  };

  return (
    <section
      aria-label="즐겨찾기"
      className="m-1 flex max-h-[40%] shrink-0 flex-col rounded border border-mf-border text-mf-small"
      onDragOver={(event) => dragOver(event, END)}
      onDrop={(event) => drop(event, null)}
      onDragLeave={(event) => {
        const next = event.relatedTarget;
        if (!(next instanceof Node) || !event.currentTarget.contains(next)) setTarget(null);
      }}
    >
      <button
        type="button"
        aria-expanded={open}
        className="flex w-full shrink-0 items-center gap-1.5 px-1.5 py-1 text-left font-medium text-mf-text hover:bg-mf-code"
        onClick={toggle}
      >
        <ChevronIcon open={open} className="text-mf-muted" />
        <StarIcon className="text-mf-accent" />
        <span>즐겨찾기</span>
      </button>
      {open && favorites.length === 0 && (
        <p className={`px-2 py-1.5 text-mf-muted ${target !== null ? 'bg-mf-selection' : ''}`}>{FAVORITES_HINT}</p>
      )}
      {open && favorites.length > 0 && (
        <div className="min-h-0 overflow-y-auto pb-0.5">
          {favorites.map((favorite) => (
            <FavoriteRow
              key={favorite.id}
              favorite={favorite}
              current={favorite.kind === 'note' && openNote !== null && samePathName(favorite.path, openNote)}
              dropBefore={typeof target === 'object' && target?.before === favorite.id}
              onClick={(event) => click(event, favorite)}
              onMenu={(event) => {
                event.preventDefault();
                event.stopPropagation();
                setMenu({ x: event.clientX, y: event.clientY, items: favoriteRowMenu(favorites, favorite.id) });
              }}
              onDragOver={(event) => dragOver(event, { before: favorite.id })}
              onDrop={(event) => drop(event, favorite.id)}
              onDragEnd={() => setTarget(null)}
            />
          ))}
          <div data-mf-favorites-end="" className={`h-0.5 ${target === END ? 'bg-mf-accent' : ''}`} />
        </div>
      )}
      {menu !== null && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
    </section>
  );
}
