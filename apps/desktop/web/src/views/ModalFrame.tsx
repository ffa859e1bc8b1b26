// The frame every modal dialog shares: a full-window overlay below context menus,
// the dialog centred near the top; a press on the overlay and Escape dismiss it.

import { useRef, type FormEvent, type ReactNode } from 'react';
import { useLayer } from './layers';

export interface ModalFrameProps {
  /** The dialog's accessible name. */
  label: string;
  /** Dismisses the dialog; null while it must stay (a running action). */
  onDismiss: (() => void) | null;
  onSubmit: () => void;
  children: ReactNode;
}

export function ModalFrame({ label, onDismiss, onSubmit, children }: ModalFrameProps) {
  const form = useRef<HTMLFormElement>(null);
  // Escape in the dialog dismisses it, unless a layer above it (a menu) takes the key first.
  useLayer((event) => {
    if (!(event.target instanceof Node) || !form.current?.contains(event.target)) return false;
    onDismiss?.();
    return true;
  });
  const submit = (event: FormEvent): void => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <div
      className="fixed inset-0 z-40 bg-mf-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onDismiss?.();
      }}
    >
      <form
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="absolute top-[15%] left-1/2 flex w-[min(32rem,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-4 rounded-lg border border-mf-border bg-mf-bg p-4 text-mf-ui shadow-xl break-keep"
        ref={form}
        onSubmit={submit}
      >
        {children}
      </form>
    </div>
  );
}
