import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeFetch, type FakeFetch } from '../test/fakeFetch';

let net: FakeFetch;
let events: typeof import('./events');

beforeEach(async () => {
  net = installFakeFetch();
  net.answer = () => [200, 'null'];
  delete window.__mirefolio;
  vi.resetModules();
  events = await import('./events');
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const dispatch = (name: string, payload: string) => window.__mirefolio!.dispatch(name, payload);

describe('event bridge', () => {
  it('delivers parsed payloads to the handlers of that event only', () => {
    const changed: unknown[] = [];
    const rescans: unknown[] = [];
    events.listen('vault-changed', (p) => changed.push(p));
    events.listen('vault-rescan', (p) => rescans.push(p));
    dispatch('vault-changed', '["a.md","b/c.md"]');
    dispatch('vault-rescan', 'null');
    dispatch('file-tab-requested', '"/x.md"');
    expect(changed).toEqual([['a.md', 'b/c.md']]);
    expect(rescans).toEqual([null]);
  });

  it('calls events_ready once, after the subscriptions of the same task', async () => {
    events.listen('vault-changed', () => undefined);
    events.listen('vault-rescan', () => undefined);
    expect(net.calls).toEqual([]);
    await events.eventsReady();
    events.listen('file-tab-requested', () => undefined);
    await events.eventsReady();
    expect(net.calls.map((c) => [c.url, c.init.body])).toEqual([['/host/events_ready', '{}']]);
  });

  it('makes no events_ready call while nothing listens', async () => {
    events.installEventBridge();
    await Promise.resolve();
    expect(typeof window.__mirefolio?.dispatch).toBe('function');
    expect(events.eventsReady()).toBeNull();
    expect(net.calls).toEqual([]);
  });

  it('unsubscribes one subscription, also of the same function twice', () => {
    const seen: unknown[] = [];
    const handler = (p: unknown) => seen.push(p);
    const first = events.listen('vault-changed', handler);
    events.listen('vault-changed', handler);
    dispatch('vault-changed', '1');
    first();
    dispatch('vault-changed', '2');
    expect(seen).toEqual([1, 1, 2]);
  });

  it('keeps delivering when a handler throws, and rethrows its error later', () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    events.listen('vault-rescan', () => {
      throw new Error('handler broke');
    });
    events.listen('vault-rescan', (p) => seen.push(p));
    dispatch('vault-rescan', 'null');
    expect(seen).toEqual([null]);
    expect(() => vi.runAllTimers()).toThrow('handler broke');
  });

  it('drops an event whose payload is not JSON and reports it', () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    events.listen('vault-changed', (p) => seen.push(p));
    dispatch('vault-changed', '[oops');
    expect(seen).toEqual([]);
    expect(() => vi.runAllTimers()).toThrow(SyntaxError);
  });

  it('a handler that unsubscribes another during delivery does not upset this delivery', () => {
    const seen: string[] = [];
    let second = () => {};
    events.listen('vault-rescan', () => {
      seen.push('first');
      second();
    });
    second = events.listen('vault-rescan', () => seen.push('second'));
    dispatch('vault-rescan', 'null');
    dispatch('vault-rescan', 'null');
    expect(seen).toEqual(['first', 'second', 'first']);
  });
});
