// The floating menu behind every right-click menu and every small drop-down menu.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useLayer } from './layers';

export interface MenuItem {
  /** Shown, and unique within one menu. */
  label: string;
  run: () => void;
  /** A keyboard shortcut or the like, at the right edge. */
  hint?: string;
  /** Only in menus that choose one value: the current value's entry has true. */
  checked?: boolean;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly MenuItem[];
  onClose: () => void;
  /** The menu's right edge stands at x. */
  alignRight?: boolean;
  /** The button that opened the menu: a press on it is not a press outside (its click closes the menu). */
  opener?: RefObject<HTMLElement | null>;
}

export const MENU_RESERVED_WIDTH = 220;
export const MENU_ITEM_HEIGHT = 32;
export const MENU_FRAME_HEIGHT = 16;

/** Where the menu stands in a window of the given inner size. */
export function menuPlacement(
  x: number,
  y: number,
  itemCount: number,
  alignRight: boolean,
  windowWidth: number,
  windowHeight: number,
): { top: number; left?: number; right?: number } {
  const top = Math.min(y, windowHeight - itemCount * MENU_ITEM_HEIGHT - MENU_FRAME_HEIGHT);
  if (alignRight) return { top, right: windowWidth - x };
  return { top, left: Math.min(x, windowWidth - MENU_RESERVED_WIDTH) };
}

export function ContextMenu({ x, y, items, onClose, alignRight = false, opener }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const openerRef = useRef(opener);
  openerRef.current = opener;
  // Escape closes the menu wherever the focus is, and nothing below it.
  useLayer(() => {
    close.current();
    return true;
  });

  useEffect(() => {
    const onPointer = (event: MouseEvent): void => {
      const target = event.target instanceof Node ? event.target : null;
      if (target !== null && (menu.current?.contains(target) || openerRef.current?.current?.contains(target))) return;
      close.current();
    };
    const onBlur = (): void => close.current();
    window.addEventListener('mousedown', onPointer, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('mousedown', onPointer, true);
      window.removeEventListener('blur', onBlur);
    };
  }, []);

  useLayoutEffect(() => {
    menu.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
  }, []);

  const choose = (item: MenuItem): void => {
    onClose();
    item.run();
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>): void => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const entries = [...(menu.current?.querySelectorAll<HTMLElement>('[data-mf-menu-entry]') ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    event.preventDefault();
    const step = event.key === 'ArrowDown' ? 1 : -1;
    entries[(at + step + entries.length) % entries.length]?.focus();
  };

  const hasChoice = items.some((item) => item.checked !== undefined);
  const place = menuPlacement(x, y, items.length, alignRight, window.innerWidth, window.innerHeight);

  return (
    <div
      ref={menu}
      role="menu"
      className={`fixed z-50 rounded-md border border-mf-border bg-mf-bg py-1 text-mf-ui shadow-lg ${
        alignRight ? 'min-w-32' : 'min-w-48'
      }`}
      style={place}
      onKeyDown={onMenuKey}
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          data-mf-menu-entry=""
          role={item.checked !== undefined ? 'menuitemradio' : 'menuitem'}
          aria-checked={item.checked}
          className="flex w-full items-center gap-4 px-3 py-1 text-left hover:bg-mf-code"
          onClick={() => choose(item)}
        >
          <span className="flex min-w-0 flex-1 items-center">
            {hasChoice && (
              <span className="w-5 shrink-0 text-mf-accent" aria-hidden="true">
                {item.checked ? '✓' : ''}
              </span>
            )}
            <span className="truncate">{item.label}</span>
          </span>
          {item.hint !== undefined && <span className="shrink-0 text-mf-muted">{item.hint}</span>}
        </button>
      ))}
    </div>
  );
}

export interface ButtonMenu {
  /** Where the open menu stands, or null while it is closed. */
  at: { x: number; y: number } | null;
  /** For the button's ref and the menu's `opener`. */
  opener: RefObject<HTMLButtonElement | null>;
  /** The button's click: opens the menu where `place` puts it, or closes it when it is open. */
  toggle: (button: HTMLElement, place: (box: DOMRect) => { x: number; y: number }) => void;
  close: () => void;
}

/**
 * A menu that drops down from a button. Its press must not reach the menu's
 * outside-press closing: in the window that closes the menu and renders before the
 * click, which would then open it again.
 */
export function useButtonMenu(): ButtonMenu {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const opener = useRef<HTMLButtonElement>(null);
  return {
    at,
    opener,
    toggle: (button, place) => {
      const box = button.getBoundingClientRect();
      setAt((open) => (open !== null ? null : place(box)));
    },
    close: () => setAt(null),
  };
}
