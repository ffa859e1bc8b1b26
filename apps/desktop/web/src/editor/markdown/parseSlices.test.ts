import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PARSE_BUSY_LATE_MS, PARSE_BUSY_RETRY_MS, PARSE_QUIET_MS, PARSE_SLICE_MS, requestParseSlice, type ParseDeadline } from './parseSlices';

describe('the background parse’s slices', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
    // Whatever input an earlier test left behind is long past.
    vi.advanceTimersByTime(60_000);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('run in a task of their own after the next frame, with a deadline of one short slice', () => {
    const deadlines: ParseDeadline[] = [];
    requestParseSlice((deadline) => deadlines.push(deadline));
    vi.advanceTimersByTime(0);
    expect(deadlines).toHaveLength(0);
    // The fake clock puts a task asked for during a frame 1 ms later.
    vi.advanceTimersByTime(16 + 1);
    expect(deadlines).toHaveLength(1);
    const left = deadlines[0]!.timeRemaining();
    expect(left).toBeGreaterThan(3);
    expect(left).toBeLessThanOrEqual(PARSE_SLICE_MS);
    vi.advanceTimersByTime(left - 3);
    expect(deadlines[0]!.timeRemaining()).toBe(3);
    vi.advanceTimersByTime(10);
    expect(deadlines[0]!.timeRemaining()).toBe(0);
  });

  it.each([
    ['keys', () => new KeyboardEvent('keydown', { key: '가', bubbles: true })],
    ['text input', () => new InputEvent('beforeinput', { bubbles: true })],
    ['composition steps', () => new CompositionEvent('compositionupdate', { bubbles: true })],
    ['presses', () => new Event('pointerdown', { bubbles: true })],
  ])('wait while %s come, and run once they stopped for a while', (_what, event) => {
    let ran = 0;
    requestParseSlice(() => (ran += 1));
    for (let i = 0; i < 20; i += 1) {
      document.body.dispatchEvent(event());
      vi.advanceTimersByTime(PARSE_QUIET_MS / 2);
    }
    expect(ran).toBe(0);
    vi.advanceTimersByTime(PARSE_QUIET_MS / 2 - 1);
    expect(ran).toBe(0);
    vi.advanceTimersByTime(1);
    expect(ran).toBe(1);
  });

  it('wait while other work holds the thread, and run when their task comes on time', () => {
    // Well past any input of the tests before.
    let clock = performance.now() + 1e6;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    let ran = 0;
    requestParseSlice(() => (ran += 1));
    // Other work after the same frame: the slice's task comes late.
    requestAnimationFrame(() => (clock += PARSE_BUSY_LATE_MS + 1));
    // The fake clock puts a task asked for during a frame 1 ms later.
    vi.advanceTimersByTime(16 + 1);
    expect(ran).toBe(0);
    clock += PARSE_BUSY_RETRY_MS + PARSE_BUSY_LATE_MS + 1;
    vi.advanceTimersByTime(PARSE_BUSY_RETRY_MS);
    expect(ran).toBe(0);
    clock += PARSE_BUSY_RETRY_MS;
    vi.advanceTimersByTime(PARSE_BUSY_RETRY_MS);
    expect(ran).toBe(1);
  });

  it('do not run once cancelled, waiting or not', () => {
    let ran = 0;
    requestParseSlice(() => (ran += 1))();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true }));
    const cancel = requestParseSlice(() => (ran += 1));
    vi.advanceTimersByTime(PARSE_QUIET_MS / 2);
    cancel();
    vi.advanceTimersByTime(10 * PARSE_QUIET_MS);
    expect(ran).toBe(0);
  });
});
