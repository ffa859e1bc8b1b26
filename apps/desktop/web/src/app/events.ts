// Events from the shell: it calls window.__mirefolio.dispatch(name, payloadJson) in
// the page, holding the core's events back until the page says `events_ready`.

import { hostCall } from './bridge';

type Handler = (payload: unknown) => void;

export interface EventBridge {
  dispatch(name: string, payloadJson: string): void;
}

declare global {
  interface Window {
    __mirefolio?: EventBridge;
  }
}

const handlers = new Map<string, Set<Handler>>();
let readiness: Promise<void> | null = null;

// A handler's failure must not keep the event from the other handlers; thrown
// later, it still reaches the error reporting as an uncaught error.
function rethrowLater(error: unknown): void {
  setTimeout(() => {
    throw error;
  });
}

function dispatch(name: string, payloadJson: string): void {
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch (error) {
    rethrowLater(error);
    return;
  }
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      rethrowLater(error);
    }
  }
}

/** Installs window.__mirefolio (once per page load). */
export function installEventBridge(target: Window = window): void {
  if (target.__mirefolio) return;
  Object.defineProperty(target, '__mirefolio', {
    value: Object.freeze({ dispatch }),
    enumerable: false,
    configurable: true,
    writable: false,
  });
}

/**
 * Tells the shell, once per page load, that events may come. Called by the first
 * `listen`, after the current task so that every subscription made in the same
 * task (one React commit's effects) is in place before the queued events arrive.
 * Until then the shell closes the window at once on a close request, so a page
 * that listens to anything must also handle `window-close-requested`.
 */
function becomeReady(): Promise<void> {
  readiness ??= Promise.resolve().then(async () => {
    await hostCall('events_ready', {});
  });
  return readiness;
}

/** Subscribes to an event; returns the function that unsubscribes. */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  installEventBridge();
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  // A wrapper of its own, so that the same function subscribed twice is two subscriptions.
  const entry: Handler = (payload) => handler(payload as T);
  set.add(entry);
  void becomeReady();
  return () => {
    handlers.get(name)?.delete(entry);
  };
}

/** The promise of the `events_ready` call, once a subscription started it. */
export function eventsReady(): Promise<void> | null {
  return readiness;
}
