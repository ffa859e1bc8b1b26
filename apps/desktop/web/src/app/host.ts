// The shell's operations for the calling window: reading and changing the window,
// the native choosers and the system opener (POST /host/<op>).

import { hostCall } from './bridge';
import { listen } from './events';

export interface WindowState {
  label: string;
  x: number;
  y: number;
  outerWidth: number;
  outerHeight: number;
  innerWidth: number;
  innerHeight: number;
  scale: number;
  maximized: boolean;
  fullscreen: boolean;
  minimized: boolean;
  focused: boolean;
  visible: boolean;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Monitor extends Rect {
  name: string;
  scale: number;
  workArea: Rect;
}

export interface Monitors {
  current: Monitor | null;
  all: Monitor[];
}

export interface FileFilter {
  name: string;
  /** Without the dot; matched in any letter case. */
  extensions: string[];
}

export type SizeKind = 'inner' | 'outer';
export type WindowTheme = 'light' | 'dark';

declare global {
  interface Window {
    __mirefolioWindow?: { readonly label: string };
  }
}

/** The calling window's label, set by the shell before any script runs. */
export function windowLabel(target: Window = window): string {
  return target.__mirefolioWindow?.label ?? 'main';
}

export function isFileWindow(label: string = windowLabel()): boolean {
  return label.startsWith('file-');
}

// Positions and sizes are device pixels throughout.
export const host = {
  windowState: () => hostCall('window_state') as Promise<WindowState>,
  monitors: () => hostCall('monitors') as Promise<Monitors>,
  show: () => hostCall('show') as Promise<null>,
  focus: () => hostCall('focus') as Promise<null>,
  maximize: () => hostCall('maximize') as Promise<null>,
  setSize: (width: number, height: number, kind: SizeKind) =>
    hostCall('set_size', { width, height, kind }) as Promise<null>,
  setPosition: (x: number, y: number) => hostCall('set_position', { x, y }) as Promise<null>,
  setBackground: (r: number, g: number, b: number) => hostCall('set_background', { r, g, b }) as Promise<null>,
  /** null follows the system. */
  setTheme: (theme: WindowTheme | null) => hostCall('set_theme', { theme }) as Promise<null>,
  /** Closes the calling window at once, without a close request. */
  destroy: () => hostCall('destroy') as Promise<null>,
  /** The absolute path of the chosen file, or null when cancelled. */
  chooseFile: (title: string, filters: FileFilter[]) =>
    hostCall('choose_file', { title, filters }) as Promise<string | null>,
  /** `start`: the folder the chooser opens at (none: the system's choice). */
  chooseFolder: (title: string, start?: string | null) =>
    hostCall('choose_folder', start != null ? { title, start } : { title }) as Promise<string | null>,
  /** mailto:, tel:, http:// and https:// only. */
  openUrl: (url: string) => hostCall('open_url', { url }) as Promise<null>,
  /** The print dialog for the page; answers once printed (true) or cancelled (false). */
  print: () => hostCall('print') as Promise<boolean>,
} as const;

/** The user or the window manager asked to close the window; the page decides and calls destroy. */
export function onCloseRequested(handler: () => void): () => void {
  return listen('window-close-requested', () => handler());
}

export function onFocusChanged(handler: (focused: boolean) => void): () => void {
  return listen<{ focused: boolean }>('window-focus-changed', (payload) => handler(payload.focused));
}

/** Read the new size with host.windowState(). */
export function onResized(handler: () => void): () => void {
  return listen('window-resized', () => handler());
}

export function onMoved(handler: () => void): () => void {
  return listen('window-moved', () => handler());
}
