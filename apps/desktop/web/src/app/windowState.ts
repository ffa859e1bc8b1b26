// The vault window's geometry: it grows by the side panel's width when the panel
// opens (and gives it back when it closes), and its position, size and maximized
// state are remembered and restored at the next start. Positions and sizes from and
// to the shell are device pixels; page widths are CSS pixels.

import {
  host,
  onCloseRequested,
  onMoved,
  onResized,
  windowLabel,
  type Monitor,
  type Rect,
  type WindowState,
} from './host';
import { PrefKeys, readJsonPref, readNumberPref, removePref, writeJsonPref, writePref } from './preferences';

export const minWindowWidth = 600;
export const minWindowHeight = 400;
export const windowStateDelay = 250;
export const minVisiblePx = 80;
export const widenWaitMs = 400;
export const framesWaitMs = 400;
export const SIDE_PANEL_DEFAULT_WIDTH = 320;

// ---- pure arithmetic ----

/** The nearest width (within 8 px) whose device size is a whole number of pixels. */
export function snapToDevicePixels(width: number, scale: number): number {
  const whole = (w: number): boolean => Math.abs(w * scale - Math.round(w * scale)) <= 0.001;
  for (let t = 0; t <= 8; t += 1) {
    if (whole(width - t)) return width - t;
    if (whole(width + t)) return width + t;
  }
  return width;
}

export interface WindowRecord extends Rect {
  maximized: boolean;
  /** The frame the window manager drew around the window when the record was taken. */
  frameWidth?: number;
  frameHeight?: number;
}

/** The record's rectangle fitted to a work area: at least 80 px of it stay on the area, its top never above. */
export function fitToWorkArea(record: WindowRecord, area: Rect | null): WindowRecord {
  if (area === null) return record;
  const width = Math.min(record.width, Math.max(minWindowWidth, area.width));
  const height = Math.min(record.height, Math.max(minWindowHeight, area.height));
  const x = Math.min(area.x + area.width - minVisiblePx, Math.max(area.x - width + minVisiblePx, record.x));
  const y = Math.min(area.y + area.height - minVisiblePx, Math.max(area.y, record.y));
  return { ...record, x, y, width, height };
}

function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

/** The first monitor whose work area overlaps the rectangle, else the first monitor. */
export function chooseMonitor(rect: Rect, monitors: readonly Monitor[]): Monitor | null {
  return monitors.find((monitor) => overlaps(rect, monitor.workArea)) ?? monitors[0] ?? null;
}

export interface Frame {
  width: number;
  height: number;
}

/** The frame the window has now; 0 before the window manager has drawn one (a hidden window). */
export function measuredFrame(state: Pick<WindowState, 'outerWidth' | 'outerHeight' | 'innerWidth' | 'innerHeight'>): Frame {
  return {
    width: Math.max(0, state.outerWidth - state.innerWidth),
    height: Math.max(0, state.outerHeight - state.innerHeight),
  };
}

/**
 * The frame to take an outer size apart with: the measured one once the window has
 * a frame, else the one remembered with the record (a hidden window has none yet).
 */
export function restoreFrame(measured: Frame, record: WindowRecord): Frame {
  if (measured.width > 0 || measured.height > 0) return measured;
  return { width: record.frameWidth ?? 0, height: record.frameHeight ?? 0 };
}

/** The inner size that gives the stored outer size with that frame. */
export function outerToInner(outer: { width: number; height: number }, frame: Frame): { width: number; height: number } {
  return { width: Math.max(1, outer.width - frame.width), height: Math.max(1, outer.height - frame.height) };
}

/** The record to store for the window's state; a maximized window keeps the normal placement stored before. */
export function recordFor(state: WindowState, stored: WindowRecord | null): WindowRecord {
  if (state.maximized && stored !== null) return { ...stored, maximized: true };
  const frame = measuredFrame(state);
  return {
    x: state.x,
    y: state.y,
    width: state.outerWidth,
    height: state.outerHeight,
    maximized: state.maximized,
    frameWidth: frame.width,
    frameHeight: frame.height,
  };
}

export interface WideningPlan {
  by: number;
  shift: number;
  scale: number;
  panel: number;
}

/**
 * How far the window grows for a panel of `panelWidth` CSS px, and how far it moves left
 * so that it ends on the work area; null when it neither grows nor moves. A window that
 * reaches past the area's right edge (where the panel opens) is moved back onto the area
 * even when it cannot grow.
 */
export function planWidening(
  state: Pick<WindowState, 'x' | 'outerWidth' | 'scale' | 'maximized' | 'fullscreen'>,
  monitor: Pick<Monitor, 'workArea'> | null,
  panelWidth: number,
): WideningPlan | null {
  if (state.maximized || state.fullscreen || monitor === null) return null;
  const scale = state.scale;
  const panel = snapToDevicePixels(panelWidth, scale);
  const need = Math.round(panel * scale);
  const area = monitor.workArea;
  // Below 0 when the window already reaches past the area's right edge.
  const right = area.x + area.width - (state.x + state.outerWidth);
  const roomLeft = Math.max(0, state.x - area.x);
  const by = Math.max(0, Math.min(need, right + roomLeft));
  const shift = Math.min(roomLeft, Math.max(0, by - right));
  if (!(by > 0) && !(shift > 0)) return null;
  return { by, shift, scale, panel };
}

export interface SidePanelGrowth {
  by: number;
  panelAt: number;
}

/** The inner width (device px) after the panel closes: the growth back, never below 600 CSS px. */
export function shrunkWidth(innerWidth: number, growth: SidePanelGrowth, panelNow: number, scale: number): number {
  const shrink = Math.max(0, Math.round(growth.by + (panelNow - growth.panelAt) * scale));
  return Math.max(Math.round(minWindowWidth * scale), innerWidth - shrink);
}

// ---- stored records ----

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function readWindowState(): WindowRecord | null {
  const value = readJsonPref(PrefKeys.windowState);
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (!finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height)) return null;
  if (r.width < minWindowWidth || r.height < minWindowHeight) return null;
  const record: WindowRecord = { x: r.x, y: r.y, width: r.width, height: r.height, maximized: r.maximized === true };
  if (finite(r.frameWidth) && r.frameWidth >= 0) record.frameWidth = r.frameWidth;
  if (finite(r.frameHeight) && r.frameHeight >= 0) record.frameHeight = r.frameHeight;
  return record;
}

export function readSidePanelGrowth(panelNow: number): SidePanelGrowth | null {
  const value = readJsonPref(PrefKeys.sidePanelGrowth);
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (!finite(r.by) || r.by <= 0) return null;
  return { by: r.by, panelAt: finite(r.panelAt) ? r.panelAt : panelNow };
}

// ---- the page's side ----

export function currentSidePanelWidth(): number {
  const panel = document.querySelector('[data-side-panel]');
  if (panel instanceof HTMLElement) return Math.round(panel.getBoundingClientRect().width);
  const stored = readNumberPref(PrefKeys.sidePanelWidth);
  if (stored !== null && stored > 0) return Math.min(800, Math.max(240, stored));
  return SIDE_PANEL_DEFAULT_WIDTH;
}

export function pinPageWidth(width: number): void {
  const root = document.getElementById('root');
  if (root) root.style.width = `${width}px`;
  document.body.style.overflow = 'hidden';
}

export function unpinPageWidth(): void {
  const root = document.getElementById('root');
  if (root) root.style.width = '';
  document.body.style.overflow = '';
}

/** Gives the page's background to the window, so that a strip it gains shows the same colour. */
export async function matchWindowBackground(): Promise<void> {
  try {
    const colour = getComputedStyle(document.body).backgroundColor;
    const parts = colour.match(/[\d.]+/g);
    if (!parts || parts.length < 3) return;
    const [r, g, b] = parts.slice(0, 3).map((part) => Math.round(Number(part)));
    await host.setBackground(r ?? 0, g ?? 0, b ?? 0);
  } catch {
    // the window keeps its colour
  }
}

/** Resolves once the page's inner width passes the test, at the latest after 400 ms. */
export function waitForInnerWidth(test: (width: number) => boolean): Promise<void> {
  if (test(window.innerWidth)) return Promise.resolve();
  return new Promise((resolve) => {
    const done = (): void => {
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
      resolve();
    };
    const onResize = (): void => {
      if (test(window.innerWidth)) done();
    };
    const timer = setTimeout(done, widenWaitMs);
    window.addEventListener('resize', onResize);
  });
}

/**
 * Resolves once the next two frames are drawn, at the latest after 400 ms: on a busy
 * machine the page's frames can stop for seconds, and the window must not wait for them.
 */
export function nextFrames(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, framesWaitMs);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

/** Called once at start-up: a panel that starts closed forgets any widening. */
export function initSidePanelGrowth(open: boolean): void {
  if (!open) removePref(PrefKeys.sidePanelGrowth);
}

/** The open hook of the side panel: grows the window by the panel's width where the work area has room. */
export async function widenForSidePanel(commit: () => void): Promise<void> {
  removePref(PrefKeys.sidePanelGrowth);
  let plan: WideningPlan | null = null;
  try {
    const [state, monitors] = await Promise.all([host.windowState(), host.monitors()]);
    plan = planWidening(state, monitors.current, currentSidePanelWidth());
  } catch {
    plan = null;
  }
  if (plan === null) {
    commit();
    return;
  }
  let committed = false;
  try {
    await matchWindowBackground();
    const state = await host.windowState();
    // Only moved onto the work area: nothing to give back when the panel closes.
    const grows = plan.by > 0;
    if (grows) {
      writePref(PrefKeys.sidePanelWidth, String(plan.panel));
      writeJsonPref(PrefKeys.sidePanelGrowth, { by: plan.by, panelAt: plan.panel });
    }
    const target = (state.innerWidth + plan.by) / plan.scale;
    pinPageWidth(target);
    commit();
    committed = true;
    await nextFrames();
    if (plan.shift > 0) await host.setPosition(state.x - plan.shift, state.y);
    if (grows) await host.setSize(state.innerWidth + plan.by, state.innerHeight, 'inner');
    await waitForInnerWidth((width) => width >= target - 1);
  } catch {
    if (!committed) commit();
  } finally {
    unpinPageWidth();
  }
}

/** The close hook of the side panel: gives back the width the window grew by. */
export async function restoreAfterSidePanel(commit: () => void): Promise<void> {
  const growth = readSidePanelGrowth(currentSidePanelWidth());
  removePref(PrefKeys.sidePanelGrowth);
  if (growth === null) {
    commit();
    return;
  }
  let committed = false;
  const commitOnce = (): void => {
    if (!committed) commit();
    committed = true;
  };
  try {
    const state = await host.windowState();
    if (state.maximized || state.fullscreen) {
      commitOnce();
      return;
    }
    const width = shrunkWidth(state.innerWidth, growth, currentSidePanelWidth(), state.scale);
    if (width >= state.innerWidth) {
      commitOnce();
      return;
    }
    await matchWindowBackground();
    const target = width / state.scale;
    pinPageWidth(target);
    commitOnce();
    await nextFrames();
    await host.setSize(width, state.innerHeight, 'inner');
    await waitForInnerWidth((inner) => inner <= target + 1);
  } catch {
    commitOnce();
  } finally {
    unpinPageWidth();
  }
}

async function restoreWindow(): Promise<void> {
  const record = readWindowState();
  if (record === null) return;
  const { all } = await host.monitors();
  const fitted = fitToWorkArea(record, chooseMonitor(record, all)?.workArea ?? null);
  const state = await host.windowState();
  // The shell sets the inner size; the record holds the outer one.
  const inner = outerToInner(fitted, restoreFrame(measuredFrame(state), record));
  await host.setSize(inner.width, inner.height, 'inner');
  await host.setPosition(fitted.x, fitted.y);
  if (fitted.maximized) await host.maximize();
}

/**
 * In the vault window: restores the remembered geometry, then shows and focuses the
 * window (it starts hidden), and remembers the geometry after every move or resize
 * and at a close request. Never closes the window itself. Answers the stop function.
 */
export function watchWindowState(): () => void {
  if (windowLabel() !== 'main') return () => undefined;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const unsubscribe: (() => void)[] = [];

  const save = async (): Promise<void> => {
    if (stopped) return;
    try {
      const state = await host.windowState();
      writeJsonPref(PrefKeys.windowState, recordFor(state, readWindowState()));
    } catch {
      // kept as it was
    }
  };
  const cancelTimer = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const later = (): void => {
    cancelTimer();
    timer = setTimeout(() => {
      timer = null;
      void save();
    }, windowStateDelay);
  };

  void (async () => {
    try {
      await restoreWindow();
    } catch {
      // a failed step skips the rest of the restore
    }
    await save();
    if (stopped) return;
    unsubscribe.push(
      onResized(later),
      onMoved(later),
      onCloseRequested(() => {
        cancelTimer();
        void save();
      }),
    );
    try {
      await host.show();
      await host.focus();
    } catch {
      // the shell shows the window itself after a while
    }
  })();

  return () => {
    stopped = true;
    cancelTimer();
    for (const stop of unsubscribe.splice(0)) stop();
  };
}
