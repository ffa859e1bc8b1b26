// The separator between the reference view and the editor column: its height when
// the reference view stands on top, its width when it stands beside.

import type { PointerEvent, RefObject } from 'react';
import { PrefKeys, REFERENCE_MIN_HEIGHT, REFERENCE_MIN_WIDTH, writePref } from '../app/preferences';
import { EDITOR_MIN_HEIGHT_ON_TOP } from './panelLayout';

export interface ReferenceHandleProps {
  top: boolean;
  /** The box that holds the reference view and the editor column. */
  box: RefObject<HTMLElement | null>;
  size: number;
  onSize: (size: number) => void;
}

/** The reference view's height when dragged to `value`, in a box `boxHeight` high. */
export function boundReferenceHeight(value: number, boxHeight: number): number {
  return Math.round(Math.min(boxHeight - EDITOR_MIN_HEIGHT_ON_TOP, Math.max(REFERENCE_MIN_HEIGHT, value)));
}

/** The reference view's width when dragged to `value`, in a box `boxWidth` wide. */
export function boundReferenceWidth(value: number, boxWidth: number): number {
  return Math.round(Math.min(boxWidth * 0.65, Math.max(REFERENCE_MIN_WIDTH, value)));
}

export function ReferenceHandle({ top, box, size, onSize }: ReferenceHandleProps) {
  const start = (event: PointerEvent<HTMLDivElement>): void => {
    event.preventDefault();
    const measured = box.current?.getBoundingClientRect();
    const extent = top ? measured?.height || window.innerHeight : measured?.width || window.innerWidth;
    const from = top ? event.clientY : event.clientX;
    let last = size;
    const move = (next: globalThis.PointerEvent): void => {
      const distance = (top ? next.clientY : next.clientX) - from;
      last = top ? boundReferenceHeight(size + distance, extent) : boundReferenceWidth(size + distance, extent);
      onSize(last);
    };
    const end = (): void => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      writePref(top ? PrefKeys.referenceHeight : PrefKeys.referenceWidth, String(last));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  return (
    <div
      role="separator"
      aria-orientation={top ? 'horizontal' : 'vertical'}
      title={top ? '끌어서 참조 창 높이 조절' : '끌어서 참조 창 너비 조절'}
      className={`shrink-0 bg-mf-border/50 hover:bg-mf-accent ${top ? 'h-1 cursor-row-resize' : 'w-1 cursor-col-resize'}`}
      onPointerDown={start}
    />
  );
}
