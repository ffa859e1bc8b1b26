import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { host, type Monitor, type WindowState } from './host';
import { PrefKeys, readJsonPref, readPref, writeJsonPref, writePref } from './preferences';
import { flush } from './testing/core';
import {
  chooseMonitor,
  currentSidePanelWidth,
  fitToWorkArea,
  measuredFrame,
  outerToInner,
  planWidening,
  readSidePanelGrowth,
  readWindowState,
  recordFor,
  restoreAfterSidePanel,
  restoreFrame,
  shrunkWidth,
  snapToDevicePixels,
  watchWindowState,
  widenForSidePanel,
  type WindowRecord,
} from './windowState';

function windowState(overrides: Partial<WindowState> = {}): WindowState {
  return {
    label: 'main',
    x: 100,
    y: 50,
    outerWidth: 1200,
    outerHeight: 820,
    innerWidth: 1200,
    innerHeight: 820,
    scale: 1,
    maximized: false,
    fullscreen: false,
    minimized: false,
    focused: true,
    visible: true,
    ...overrides,
  };
}

function monitor(x: number, y: number, width: number, height: number, workArea = { x, y, width, height }): Monitor {
  return { name: '', x, y, width, height, scale: 1, workArea };
}

beforeEach(() => {
  localStorage.clear();
  delete window.__mirefolioWindow;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('device-pixel arithmetic', () => {
  it.each([
    [321, 1.25, 320],
    [320, 1.25, 320],
    [333, 1.5, 332],
    [321, 1, 321],
    [300.3, 1, 300.3],
  ])('snaps %d CSS px at scale %d to %d', (width, scale, snapped) => {
    expect(snapToDevicePixels(width, scale)).toBe(snapped);
  });
});

describe('fitting a stored rectangle to a work area', () => {
  const area = { x: 0, y: 0, width: 1920, height: 1040 };

  it.each<[string, WindowRecord, Partial<WindowRecord>]>([
    ['inside stays', { x: 100, y: 100, width: 1200, height: 820, maximized: false }, { x: 100, y: 100 }],
    ['too large shrinks to the area', { x: 0, y: 0, width: 3000, height: 2000, maximized: false }, { width: 1920, height: 1040 }],
    ['far right keeps 80 px on the area', { x: 5000, y: 10, width: 1200, height: 820, maximized: true }, { x: 1840, maximized: true }],
    ['far left keeps 80 px on the area', { x: -5000, y: 10, width: 1200, height: 820, maximized: false }, { x: -1120 }],
    ['above the area comes down to its top', { x: 10, y: -300, width: 1200, height: 820, maximized: false }, { y: 0 }],
    ['below the area keeps 80 px on it', { x: 10, y: 3000, width: 1200, height: 820, maximized: false }, { y: 960 }],
  ])('%s', (_case, record, expected) => {
    expect(fitToWorkArea(record, area)).toMatchObject(expected);
  });

  it('never makes the window smaller than 600 × 400 because the area is', () => {
    expect(fitToWorkArea({ x: 0, y: 0, width: 900, height: 700, maximized: false }, { x: 0, y: 0, width: 500, height: 300 })).toMatchObject({
      width: 600,
      height: 400,
    });
  });

  it('keeps the rectangle without a work area', () => {
    const record = { x: -9999, y: 9999, width: 700, height: 500, maximized: false };
    expect(fitToWorkArea(record, null)).toBe(record);
  });

  it('places a rectangle of a detached monitor on the first monitor', () => {
    const left = monitor(0, 0, 1920, 1080, { x: 0, y: 0, width: 1920, height: 1040 });
    const right = monitor(1920, 0, 1280, 1024);
    expect(chooseMonitor({ x: 2000, y: 10, width: 800, height: 600 }, [left, right])).toBe(right);
    const gone = { x: 4000, y: -200, width: 1200, height: 820, maximized: false };
    expect(chooseMonitor(gone, [left, right])).toBe(left);
    expect(fitToWorkArea(gone, left.workArea)).toMatchObject({ x: 1840, y: 0 });
    expect(chooseMonitor(gone, [])).toBeNull();
  });

  it('counts touching edges as no overlap', () => {
    const left = monitor(0, 0, 1000, 1000);
    const right = monitor(1000, 0, 1000, 1000);
    expect(chooseMonitor({ x: 1000, y: 0, width: 500, height: 500 }, [left, right])).toBe(right);
  });
});

describe('outer and inner sizes', () => {
  it('turns the stored outer size into the inner one with the frame', () => {
    const frame = measuredFrame(windowState({ outerWidth: 1210, outerHeight: 857, innerWidth: 1200, innerHeight: 820 }));
    expect(frame).toEqual({ width: 10, height: 37 });
    expect(outerToInner({ width: 1000, height: 700 }, frame)).toEqual({ width: 990, height: 663 });
  });

  it('has no frame without a window manager: inner equals outer', () => {
    const frame = measuredFrame(windowState());
    expect(outerToInner({ width: 1000, height: 700 }, frame)).toEqual({ width: 1000, height: 700 });
  });

  it('takes the frame remembered with the record while the hidden window has none yet', () => {
    const record = { x: 0, y: 0, width: 1000, height: 700, maximized: false, frameWidth: 10, frameHeight: 37 };
    expect(restoreFrame({ width: 0, height: 0 }, record)).toEqual({ width: 10, height: 37 });
    expect(restoreFrame({ width: 4, height: 30 }, record)).toEqual({ width: 4, height: 30 });
    expect(restoreFrame({ width: 0, height: 0 }, { x: 0, y: 0, width: 1000, height: 700, maximized: false })).toEqual({
      width: 0,
      height: 0,
    });
  });

  it('records the outer size with the frame it includes', () => {
    const state = windowState({ outerWidth: 1210, outerHeight: 857 });
    expect(recordFor(state, null)).toEqual({
      x: 100,
      y: 50,
      width: 1210,
      height: 857,
      maximized: false,
      frameWidth: 10,
      frameHeight: 37,
    });
  });

  it('keeps the normal placement stored before while maximized', () => {
    const stored = { x: 5, y: 6, width: 900, height: 700, maximized: false, frameWidth: 0, frameHeight: 0 };
    const maximized = windowState({ x: 0, y: 0, outerWidth: 1920, outerHeight: 1040, maximized: true });
    expect(recordFor(maximized, stored)).toEqual({ ...stored, maximized: true });
    expect(recordFor(maximized, null)).toMatchObject({ width: 1920, maximized: true });
  });
});

describe('stored records', () => {
  it.each<[unknown, boolean]>([
    [{ x: 0, y: 0, width: 600, height: 400, maximized: false }, true],
    [{ x: 0, y: 0, width: 590, height: 800 }, false],
    [{ x: 0, y: 0, width: 800, height: 399 }, false],
    [{ x: '0', y: 0, width: 800, height: 600 }, false],
    [{ x: null, y: 0, width: 800, height: 600 }, false],
    [[0, 0, 800, 600], false],
    ['text', false],
  ])('%j is valid: %s', (stored, valid) => {
    writeJsonPref(PrefKeys.windowState, stored);
    expect(readWindowState() !== null).toBe(valid);
  });

  it('counts maximized only when it is exactly true', () => {
    writeJsonPref(PrefKeys.windowState, { x: 0, y: 0, width: 800, height: 600, maximized: 'true' });
    expect(readWindowState()?.maximized).toBe(false);
  });

  it('reads the remembered widening only with a positive growth', () => {
    writeJsonPref(PrefKeys.sidePanelGrowth, { by: 0, panelAt: 320 });
    expect(readSidePanelGrowth(300)).toBeNull();
    writeJsonPref(PrefKeys.sidePanelGrowth, { by: 400, panelAt: 'x' });
    expect(readSidePanelGrowth(300)).toEqual({ by: 400, panelAt: 300 });
  });

  it('measures the panel, else takes the stored width bounded, else 320', () => {
    expect(currentSidePanelWidth()).toBe(320);
    writePref(PrefKeys.sidePanelWidth, '5000');
    expect(currentSidePanelWidth()).toBe(800);
    writePref(PrefKeys.sidePanelWidth, '-1');
    expect(currentSidePanelWidth()).toBe(320);
    const panel = document.createElement('aside');
    panel.setAttribute('data-side-panel', '');
    panel.getBoundingClientRect = () => ({ width: 333.6 }) as DOMRect;
    document.body.append(panel);
    expect(currentSidePanelWidth()).toBe(334);
  });
});

describe('widening plans', () => {
  const area = { workArea: { x: 0, y: 0, width: 1920, height: 1040 } };

  it('widens by the panel at scale 1.25, snapped to whole device pixels', () => {
    const plan = planWidening(windowState({ x: 100, outerWidth: 1000, scale: 1.25 }), area, 321);
    expect(plan).toEqual({ by: 400, shift: 0, scale: 1.25, panel: 320 });
  });

  it('moves a window at the right edge left by the whole widening', () => {
    expect(planWidening(windowState({ x: 920, outerWidth: 1000 }), area, 320)).toEqual({ by: 320, shift: 320, scale: 1, panel: 320 });
  });

  it('uses the room on both sides', () => {
    expect(planWidening(windowState({ x: 100, outerWidth: 1720 }), area, 320)).toMatchObject({ by: 200, shift: 100 });
  });

  // A window reaching past the right edge ends on the area: it moves left by its overhang too.
  it.each([
    ['120 px past the edge, room for the whole panel', 1140, 900, { by: 320, shift: 440 }],
    ['20 px past the edge, room for 80 px', 100, 1840, { by: 80, shift: 100 }],
    ['as wide as the area and 200 px past it: moved only', 200, 1920, { by: 0, shift: 200 }],
    ['wider than the area: as far left as the area lets it', 100, 2000, { by: 0, shift: 100 }],
  ])('plans a window %s', (_case, x, outerWidth, expected) => {
    expect(planWidening(windowState({ x, outerWidth }), area, 320)).toEqual({ ...expected, scale: 1, panel: 320 });
  });

  it.each([
    ['with no room on either side', windowState({ x: 0, outerWidth: 1920 }), area],
    ['reaching past the left edge and the right one', windowState({ x: -50, outerWidth: 2000 }), area],
    ['when maximized', windowState({ maximized: true }), area],
    ['when fullscreen', windowState({ fullscreen: true }), area],
    ['without a monitor', windowState(), null],
  ])('does not widen %s', (_case, state, on) => {
    expect(planWidening(state, on, 320)).toBeNull();
  });

  it('gives back the present panel width when it closes, never below 600 CSS px', () => {
    expect(shrunkWidth(1500, { by: 480, panelAt: 320 }, 360, 1.5)).toBe(1500 - 540);
    expect(shrunkWidth(1000, { by: 480, panelAt: 320 }, 360, 1.5)).toBe(900);
    expect(shrunkWidth(1000, { by: 100, panelAt: 320 }, 200, 1)).toBe(1000);
  });
});

describe('the side-panel hooks', () => {
  function fakeHost(state: WindowState, current: Monitor | null) {
    const calls: string[] = [];
    vi.spyOn(host, 'windowState').mockImplementation(async () => state);
    vi.spyOn(host, 'monitors').mockResolvedValue({ current, all: current ? [current] : [] });
    vi.spyOn(host, 'setBackground').mockImplementation(async () => (calls.push('background'), null));
    vi.spyOn(host, 'setSize').mockImplementation(async (w, h, kind) => {
      calls.push(`size ${w}x${h} ${kind}`);
      // The page follows the window's new width.
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: w / state.scale });
      setTimeout(() => window.dispatchEvent(new Event('resize')), 10);
      return null;
    });
    vi.spyOn(host, 'setPosition').mockImplementation(async (x, y) => (calls.push(`position ${x},${y}`), null));
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: state.innerWidth / state.scale });
    return calls;
  }

  afterEach(() => vi.unstubAllGlobals());

  it('commits before the window grows, and remembers the growth', async () => {
    const calls = fakeHost(windowState({ x: 920, outerWidth: 1000, innerWidth: 1000 }), monitor(0, 0, 1920, 1040));
    const commit = vi.fn(() => calls.push('commit'));
    await widenForSidePanel(commit);
    expect(calls).toEqual(['background', 'commit', 'position 600,50', 'size 1320x820 inner']);
    expect(readJsonPref(PrefKeys.sidePanelGrowth)).toEqual({ by: 320, panelAt: 320 });
    expect(readPref(PrefKeys.sidePanelWidth)).toBe('320');
    expect(document.getElementById('root')).toBeNull();
    expect(document.body.style.overflow).toBe('');
  });

  // A busy machine can hold the page's frames back for seconds: the window still follows the panel.
  it('grows and shrinks the window when the page’s frames are held back after the first', async () => {
    vi.useFakeTimers();
    const calls = fakeHost(windowState({ x: 0, outerWidth: 1000, innerWidth: 1000 }), monitor(0, 0, 1920, 1040));
    let frames = 0;
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => (frames += 1) === 1 && setTimeout(run, 16));
    const commit = vi.fn(() => calls.push('commit'));
    let done = false;
    void widenForSidePanel(commit).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual(['background', 'commit', 'size 1320x820 inner']);
    expect(done).toBe(true);

    calls.length = 0;
    frames = 0;
    vi.mocked(host.windowState).mockImplementation(async () => windowState({ x: 0, outerWidth: 1320, innerWidth: 1320 }));
    done = false;
    void restoreAfterSidePanel(commit).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual(['background', 'commit', 'size 1000x820 inner']);
    expect(done).toBe(true);
  });

  it('opens the panel inside the window when it cannot grow, remembering nothing', async () => {
    const calls = fakeHost(windowState({ x: 0, outerWidth: 1920 }), monitor(0, 0, 1920, 1040));
    const commit = vi.fn();
    await widenForSidePanel(commit);
    expect(commit).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
    expect(readPref(PrefKeys.sidePanelGrowth)).toBeNull();
  });

  it('moves a window that cannot grow back onto the work area, remembering nothing', async () => {
    const calls = fakeHost(windowState({ x: 200, outerWidth: 1920, innerWidth: 1920 }), monitor(0, 0, 1920, 1040));
    const commit = vi.fn(() => calls.push('commit'));
    await widenForSidePanel(commit);
    expect(calls).toEqual(['background', 'commit', 'position 0,50']);
    expect(readPref(PrefKeys.sidePanelGrowth)).toBeNull();
    expect(readPref(PrefKeys.sidePanelWidth)).toBeNull();
    expect(document.body.style.overflow).toBe('');
  });

  it('still opens the panel when the window cannot be read', async () => {
    vi.spyOn(host, 'windowState').mockRejectedValue('x');
    vi.spyOn(host, 'monitors').mockRejectedValue('x');
    const commit = vi.fn();
    await widenForSidePanel(commit);
    expect(commit).toHaveBeenCalledTimes(1);
  });

  it('gives the width back when the panel closes, and only once', async () => {
    writeJsonPref(PrefKeys.sidePanelGrowth, { by: 320, panelAt: 320 });
    const calls = fakeHost(windowState({ innerWidth: 1320 }), monitor(0, 0, 1920, 1040));
    const commit = vi.fn(() => calls.push('commit'));
    await restoreAfterSidePanel(commit);
    expect(calls).toEqual(['background', 'commit', 'size 1000x820 inner']);
    expect(readPref(PrefKeys.sidePanelGrowth)).toBeNull();
    calls.length = 0;
    await restoreAfterSidePanel(commit);
    expect(calls).toEqual(['commit']);
  });

  it('neither shrinks a maximized window', async () => {
    writeJsonPref(PrefKeys.sidePanelGrowth, { by: 320, panelAt: 320 });
    const calls = fakeHost(windowState({ maximized: true }), null);
    const commit = vi.fn();
    await restoreAfterSidePanel(commit);
    expect(commit).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
  });
});

describe('watchWindowState', () => {
  // The subscriptions tell the shell that events may come.
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('null')));
  });
  afterEach(() => vi.unstubAllGlobals());

  function fakeHost(state: WindowState, monitors: Monitor[]) {
    const calls: string[] = [];
    let current = state;
    vi.spyOn(host, 'windowState').mockImplementation(async () => current);
    vi.spyOn(host, 'monitors').mockResolvedValue({ current: monitors[0] ?? null, all: monitors });
    vi.spyOn(host, 'setSize').mockImplementation(async (w, h, kind) => {
      calls.push(`size ${w}x${h} ${kind}`);
      current = { ...current, innerWidth: w, innerHeight: h, outerWidth: w, outerHeight: h };
      return null;
    });
    vi.spyOn(host, 'setPosition').mockImplementation(async (x, y) => {
      calls.push(`position ${x},${y}`);
      current = { ...current, x, y };
      return null;
    });
    vi.spyOn(host, 'maximize').mockImplementation(async () => (calls.push('maximize'), null));
    vi.spyOn(host, 'show').mockImplementation(async () => (calls.push('show'), null));
    vi.spyOn(host, 'focus').mockImplementation(async () => (calls.push('focus'), null));
    return {
      calls,
      set(next: Partial<WindowState>) {
        current = { ...current, ...next };
      },
    };
  }

  const screen = monitor(0, 0, 1280, 1024);

  it('places the hidden window before showing it', async () => {
    writeJsonPref(PrefKeys.windowState, { x: 40, y: 30, width: 900, height: 700, maximized: true, frameWidth: 0, frameHeight: 0 });
    const { calls } = fakeHost(windowState({ visible: false }), [screen]);
    const stop = watchWindowState();
    await flush(60);
    expect(calls).toEqual(['size 900x700 inner', 'position 40,30', 'maximize', 'show', 'focus']);
    stop();
  });

  it('sets the inner size that gives the stored outer size', async () => {
    writeJsonPref(PrefKeys.windowState, { x: 0, y: 0, width: 910, height: 737, maximized: false, frameWidth: 10, frameHeight: 37 });
    const { calls } = fakeHost(windowState({ visible: false }), [screen]);
    const stop = watchWindowState();
    await flush(60);
    expect(calls[0]).toBe('size 900x700 inner');
    stop();
  });

  it('ignores a stored record that is too small and only shows the window', async () => {
    writeJsonPref(PrefKeys.windowState, { x: 0, y: 0, width: 590, height: 700, maximized: false });
    const { calls } = fakeHost(windowState({ visible: false }), [screen]);
    const stop = watchWindowState();
    await flush(60);
    expect(calls).toEqual(['show', 'focus']);
    expect(readWindowState()).toMatchObject({ width: 1200, height: 820 });
    stop();
  });

  it('still shows the window when placing it fails', async () => {
    writeJsonPref(PrefKeys.windowState, { x: 0, y: 0, width: 900, height: 700, maximized: false });
    const { calls } = fakeHost(windowState(), [screen]);
    vi.mocked(host.setSize).mockRejectedValue('refused');
    const stop = watchWindowState();
    await flush(60);
    expect(calls).toEqual(['show', 'focus']);
    stop();
  });

  it('does nothing outside the vault window', async () => {
    window.__mirefolioWindow = { label: 'file-1' };
    const { calls } = fakeHost(windowState(), [screen]);
    watchWindowState()();
    await flush(20);
    expect(calls).toEqual([]);
  });

  it('stores a drag only at its end, and at once on a close request without closing', async () => {
    vi.useFakeTimers();
    const fetch = vi.mocked(globalThis.fetch);
    const { set } = fakeHost(windowState(), [screen]);
    const stop = watchWindowState();
    await vi.advanceTimersByTimeAsync(0);
    await flush(40);
    const dispatch = window.__mirefolio!.dispatch;
    set({ x: 200 });
    dispatch('window-moved', 'null');
    await vi.advanceTimersByTimeAsync(200);
    set({ x: 300 });
    dispatch('window-moved', 'null');
    await vi.advanceTimersByTimeAsync(249);
    expect(readWindowState()?.x).toBe(100);
    await vi.advanceTimersByTimeAsync(1);
    expect(readWindowState()?.x).toBe(300);

    set({ outerWidth: 1000, innerWidth: 1000 });
    dispatch('window-resized', 'null');
    dispatch('window-close-requested', 'null');
    await flush(20);
    expect(readWindowState()?.width).toBe(1000);
    expect(fetch.mock.calls.map(([url]) => url)).not.toContain('/host/destroy');

    stop();
    set({ x: 5 });
    dispatch('window-moved', 'null');
    await vi.advanceTimersByTimeAsync(500);
    expect(readWindowState()?.x).toBe(300);
  });
});
