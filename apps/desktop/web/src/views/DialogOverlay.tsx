// The overlay of a dialog that Escape (pressed anywhere) and a press beside the
// dialog close, and the marked lines of a text shown for comparison.

import type { ReactNode } from 'react';
import { useLayer } from './layers';

/** Escape closes, unless a layer above (a menu) takes it first. */
export function useCloseOnEscape(onClose: () => void): void {
  useLayer(() => {
    onClose();
    return true;
  });
}

/** Nothing shown, but Escape closes: for a dialog with nothing to show yet. */
export function CloseOnEscape({ onClose }: { onClose: () => void }) {
  useCloseOnEscape(onClose);
  return null;
}

export interface DialogOverlayProps {
  /** The dialog's accessible name. */
  label: string;
  /** The dialog box's own classes (its place, size and layout). */
  className: string;
  onClose: () => void;
  children: ReactNode;
}

export function DialogOverlay({ label, className, onClose, children }: DialogOverlayProps) {
  useCloseOnEscape(onClose);
  return (
    <div
      className="fixed inset-0 z-40 bg-mf-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={label} className={className}>
        {children}
      </div>
    </div>
  );
}

export interface MarkedLinesProps {
  lines: readonly string[];
  marked: (index: number) => boolean;
  className?: string;
}

/** One block per line, white space kept; marked lines on the search-match colour. */
export function MarkedLines({ lines, marked, className = '' }: MarkedLinesProps) {
  return (
    <div className={className}>
      {lines.map((line, index) => (
        <div
          key={index}
          data-mf-marked={marked(index) ? '' : undefined}
          className={`whitespace-pre-wrap break-words ${marked(index) ? 'rounded-sm bg-mf-match' : ''}`}
        >
          {line === '' ? '\u00a0' : line}
        </div>
      ))}
    </div>
  );
}
