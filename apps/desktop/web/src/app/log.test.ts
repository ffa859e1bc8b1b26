import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installErrorReporting, logStartup, reportText, type PageClock } from './log';
import { installFakeFetch, type FakeFetch } from '../test/fakeFetch';

let net: FakeFetch;

beforeEach(() => {
  net = installFakeFetch();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function entry(name: string, startTime: number, duration: number): PerformanceEntry {
  return { name, startTime, duration, entryType: 'resource', toJSON: () => ({}) };
}

function clock(now: number, navigation: object[], resources: PerformanceEntry[]): PageClock {
  return {
    now: () => now,
    timeOrigin: Date.UTC(2025, 2, 4, 5, 6, 7, 89),
    getEntriesByType: ((type: string) =>
      type === 'navigation' ? navigation : type === 'resource' ? resources : []) as Performance['getEntriesByType'],
  };
}

describe('logStartup', () => {
  it('writes the fields in order, rounded, with the slowest resources first', () => {
    const resources = [
      entry('app://localhost/assets/index-AAAA1111.js', 10.4, 250.5),
      entry('app://localhost/assets/index-BBBB2222.css', 12, 199.9),
      entry('app://localhost/assets/Pretendard-Regular-CCCC3333.woff2', 300, 900),
      entry('app://localhost/assets/a-very-long-file-name-that-goes-past-forty-characters.woff2', 1, 200),
      entry('app://localhost/x/1', 0, 201),
      entry('app://localhost/x/2', 0, 202),
      entry('app://localhost/x/3', 0, 203),
      entry('app://localhost/x/4', 0, 204),
    ];
    logStartup(41.6, clock(123.5, [{ responseEnd: 20.2, domContentLoadedEventEnd: 88.7 }], resources));
    expect(net.logs).toEqual([
      {
        level: 'info',
        event: 'ui_start',
        detail:
          'nav_start=2025-03-04T05:06:07.089Z html=20ms script=42ms dcl=89ms first_frame=124ms resources=8 ' +
          'slow=[Pretendard-Regular-CCCC3333.woff2@300+900 index-AAAA1111.js@10+251 4@0+204 3@0+203 2@0+202 1@0+201]',
      },
    ]);
  });

  it('prints ? without a navigation entry and cuts names to 40 characters', () => {
    const long = 'a-very-long-file-name-that-goes-past-forty-characters.woff2';
    logStartup(5, clock(9, [], [entry(`app://localhost/assets/${long}`, 1, 200)]));
    expect(net.logs[0]!.detail).toBe(
      `nav_start=2025-03-04T05:06:07.089Z html=?ms script=5ms dcl=?ms first_frame=9ms resources=1 slow=[${long.slice(0, 40)}@1+200]`,
    );
  });

  it('gives an empty slow list when nothing took 200 ms', () => {
    logStartup(0, clock(0, [], [entry('app://localhost/a.js', 0, 199.4)]));
    expect(net.logs[0]!.detail).toMatch(/ resources=1 slow=\[\]$/);
  });
});

describe('reportText', () => {
  it.each([
    { name: 'a plain value', value: 'boom', text: 'boom' },
    { name: 'an object without a stack', value: { toString: () => 'odd' }, text: 'odd' },
    {
      name: 'a stack that starts with the message (six lines at most)',
      value: { stack: 'Error: x\nat a\nat b\nat c\nat d\nat e\nat f\nat g', toString: () => 'Error: x' },
      text: 'Error: x | at a | at b | at c | at d | at e',
    },
    {
      name: 'a WebKit stack of frames alone gets the message first',
      value: { stack: 'f@app://localhost/a.js:1:2\ng@app://localhost/a.js:3:4\n', toString: () => 'TypeError: t' },
      text: 'TypeError: t | f@app://localhost/a.js:1:2 | g@app://localhost/a.js:3:4',
    },
    { name: 'a value that refuses conversion', value: Object.create(null) as object, text: '[object Object]' },
  ])('$name', ({ value, text }) => {
    expect(reportText(value)).toBe(text);
  });
});

describe('installErrorReporting', () => {
  let uninstall: () => void;

  beforeEach(() => {
    uninstall = installErrorReporting(window);
  });

  afterEach(() => {
    uninstall();
  });

  function uncaught(error: unknown, message = ''): void {
    window.dispatchEvent(new ErrorEvent('error', { error, message }));
  }

  function rejection(reason: unknown): void {
    const event = new Event('unhandledrejection') as Event & { reason?: unknown };
    event.reason = reason;
    window.dispatchEvent(event);
  }

  function violation(fields: Record<string, unknown>): void {
    document.dispatchEvent(Object.assign(new Event('securitypolicyviolation'), fields));
  }

  it('reports errors with their kind and text', () => {
    uncaught({ stack: 'Error: a\nat x', toString: () => 'Error: a' });
    uncaught(null, 'Script error.');
    rejection('파일 탭이 없다');
    expect(net.logs).toEqual([
      { level: 'error', event: 'ui_error', detail: 'error Error: a | at x' },
      { level: 'error', event: 'ui_error', detail: 'error Script error.' },
      { level: 'error', event: 'ui_error', detail: 'unhandledrejection 파일 탭이 없다' },
    ]);
  });

  it('stops after 20 reports, errors and rejections together', () => {
    for (let i = 1; i <= 15; i += 1) uncaught(null, `e${i}`);
    for (let i = 16; i <= 25; i += 1) rejection(`r${i}`);
    expect(net.logs).toHaveLength(20);
    expect(net.logs.at(-1)!.detail).toBe('unhandledrejection r20');
  });

  it('reports a blocked item once per directive and address', () => {
    const inline = { effectiveDirective: 'script-src-elem', blockedURI: 'inline', sourceFile: 'app://localhost/', lineNumber: 3 };
    violation(inline);
    violation(inline);
    violation({ ...inline, effectiveDirective: 'style-src-elem' });
    violation({ violatedDirective: 'frame-src', blockedURI: 'https://example.com/' });
    expect(net.logs).toEqual([
      { level: 'warn', event: 'csp_blocked', detail: 'script-src-elem inline app://localhost/:3' },
      { level: 'warn', event: 'csp_blocked', detail: 'style-src-elem inline app://localhost/:3' },
      { level: 'warn', event: 'csp_blocked', detail: 'frame-src https://example.com/ :0' },
    ]);
  });

  it('counts addresses alike up to their 80th character as one', () => {
    const base = `https://example.com/${'a'.repeat(60)}`;
    expect(base).toHaveLength(80);
    violation({ effectiveDirective: 'img-src', blockedURI: `${base}-one`, sourceFile: 's', lineNumber: 1 });
    violation({ effectiveDirective: 'img-src', blockedURI: `${base}-two`, sourceFile: 's', lineNumber: 2 });
    expect(net.logs).toEqual([{ level: 'warn', event: 'csp_blocked', detail: `img-src ${base} s:1` }]);
  });

  it('keeps 20 distinct blocked items, apart from the error budget', () => {
    for (let i = 0; i < 25; i += 1) violation({ effectiveDirective: 'img-src', blockedURI: `https://x/${i}` });
    expect(net.logs).toHaveLength(20);
    violation({ effectiveDirective: 'img-src', blockedURI: 'https://x/0' });
    uncaught(null, 'still reported');
    expect(net.logs).toHaveLength(21);
    expect(net.logs.at(-1)!.event).toBe('ui_error');
  });

  it('removes its listeners again', () => {
    uninstall();
    uncaught(null, 'after');
    violation({ effectiveDirective: 'img-src', blockedURI: 'x' });
    expect(net.logs).toEqual([]);
  });
});
