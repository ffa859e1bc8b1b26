// The page's stacked layers (menus, modal dialogs) and the one Escape key: only the
// layer on top hears it, so a menu open over a dialog closes and the dialog stays.

import { useEffect, useRef } from 'react';

/** Answers true when it used the key, which then reaches nothing else. */
export type EscapeHandler = (event: KeyboardEvent) => boolean;

const stack: { onEscape: EscapeHandler }[] = [];

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.isComposing) return;
  const top = stack[stack.length - 1];
  if (top === undefined || !top.onEscape(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

/** Puts a layer on top of the stack; answers the function that takes it away. */
export function pushLayer(onEscape: EscapeHandler): () => void {
  const layer = { onEscape };
  if (stack.length === 0) window.addEventListener('keydown', onKeyDown, true);
  stack.push(layer);
  return () => {
    const at = stack.indexOf(layer);
    if (at >= 0) stack.splice(at, 1);
    if (stack.length === 0) window.removeEventListener('keydown', onKeyDown, true);
  };
}

/** A layer for as long as the component is mounted; the handler may change between renders. */
export function useLayer(onEscape: EscapeHandler): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => pushLayer((event) => handler.current(event)), []);
}
