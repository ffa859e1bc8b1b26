// When the language's background parse may run. This web view has no idle callback, and
// the language's own stand-in ran it in 100 ms slices on timers while the user typed, so
// a key could wait behind a whole slice. Here it waits until no key, press or composition
// step came for a while, and while other work holds the page's thread (a save sending a
// huge note in pieces, say: its task then comes late), then runs in short slices, one
// after each frame, each in a task of its own, so that input and frames pass between them.

/** How long after the last input the background parse waits before its next slice. */
export const PARSE_QUIET_MS = 300;
/** The longest a slice of background parse may take. */
export const PARSE_SLICE_MS = 8;
/** A slice's task that starts this much later than asked found other work on the thread... */
export const PARSE_BUSY_LATE_MS = 4;
/** ...and tries again this much later. */
export const PARSE_BUSY_RETRY_MS = 50;

export interface ParseDeadline {
  timeRemaining(): number;
}

const INPUT_EVENTS = ['keydown', 'beforeinput', 'compositionstart', 'compositionupdate', 'compositionend', 'pointerdown'];

let lastInput = -Infinity;
let listening = false;

function listen(): void {
  if (listening || typeof window === 'undefined') return;
  listening = true;
  const noteInput = (): void => {
    lastInput = performance.now();
  };
  for (const type of INPUT_EVENTS) window.addEventListener(type, noteInput, { capture: true, passive: true });
}

/**
 * Calls `work` with a slice's deadline once input has been quiet, right after a frame (so
 * that one slice at most runs between two frames); answers the cancel.
 */
export function requestParseSlice(work: (deadline: ParseDeadline) => void): () => void {
  listen();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let cancelled = false;
  const later = (delay: number): void => {
    const due = performance.now() + delay;
    timer = setTimeout(() => {
      timer = null;
      attempt(due);
    }, delay);
  };
  const attempt = (due: number): void => {
    if (cancelled) return;
    const now = performance.now();
    const wait = lastInput + PARSE_QUIET_MS - now;
    if (wait > 0) return later(wait);
    if (now - due > PARSE_BUSY_LATE_MS) return later(PARSE_BUSY_RETRY_MS);
    const end = now + PARSE_SLICE_MS;
    work({ timeRemaining: () => Math.max(0, end - performance.now()) });
  };
  // A task of its own after the next frame, whatever asked for it.
  frame = requestAnimationFrame(() => {
    frame = null;
    later(0);
  });
  return () => {
    cancelled = true;
    if (timer !== null) clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
  };
}
