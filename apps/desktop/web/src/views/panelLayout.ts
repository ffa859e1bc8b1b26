// Layout rules the window's columns share: which side columns fit, the side
// panel's width bounds, and the look of every tab row.

import { PrefKeys, readNumberPref } from '../app/preferences';

export interface WantedColumns {
  explorer: boolean;
  sidePanel: boolean;
  /** The reference view stands beside the editor (not above it). */
  reference: boolean;
}

export const EDITOR_MIN_WIDTH = 320;
/** The editor column's least height below a reference view on top. */
export const EDITOR_MIN_HEIGHT_ON_TOP = 200;
export const REFERENCE_BESIDE_MIN_WIDTH = 200;
export const EXPLORER_NEED = 160;
export const SIDE_PANEL_NEED = 240;

/** Which of explorer and side panel may be shown in a window `width` CSS px wide. */
export function fitPanels(width: number, wanted: WantedColumns): { explorer: boolean; sidePanel: boolean } {
  const room = width - EDITOR_MIN_WIDTH - (wanted.reference ? REFERENCE_BESIDE_MIN_WIDTH : 0);
  const need = (explorer: boolean, sidePanel: boolean) =>
    (explorer ? EXPLORER_NEED : 0) + (sidePanel ? SIDE_PANEL_NEED : 0);
  let explorer = wanted.explorer;
  let sidePanel = wanted.sidePanel;
  if (need(explorer, sidePanel) > room) sidePanel = false;
  if (need(explorer, sidePanel) > room) explorer = false;
  return { explorer, sidePanel };
}

export const SIDE_PANEL_WIDTH = 320;

/** The side panel's width bounded for a window `windowWidth` CSS px wide. */
export function clampSidePanelWidth(width: number, windowWidth: number): number {
  const lower = Math.min(240, 0.24 * windowWidth);
  const reserve = Math.min(620, Math.max(200, 0.42 * windowWidth));
  const upper = Math.max(lower, Math.min(800, windowWidth - 160 - reserve));
  return Math.min(upper, Math.max(lower, Math.round(width)));
}

/** The side panel's width when it is shown: the dragged width kept, bounded, else the default. */
export function readSidePanelWidth(windowWidth: number): number {
  const stored = readNumberPref(PrefKeys.sidePanelWidth);
  return clampSidePanelWidth(stored !== null && stored > 0 ? stored : SIDE_PANEL_WIDTH, windowWidth);
}

export type TabSurface = 'canvas' | 'paper';

export function tabClass(active: boolean, surface: TabSurface = 'canvas'): string {
  const base = 'self-end whitespace-nowrap rounded-t-md border border-b-0';
  if (!active) return `${base} border-transparent text-mf-muted hover:text-mf-text`;
  const fill = surface === 'paper' ? 'bg-mf-paper' : 'bg-mf-canvas';
  return `${base} border-mf-border ${fill} font-semibold text-mf-text shadow-[inset_0_2px_0_var(--mf-color-accent)]`;
}

export const tabLineClass = 'shadow-[inset_0_-1px_0_var(--mf-color-border)]';
export const tabScrollClass = 'mf-tab-scroll';
