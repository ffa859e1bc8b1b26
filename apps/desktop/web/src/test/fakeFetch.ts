// A fetch double for the page's bridge: records every request and lets the test
// answer it when it wants; `log_event` calls are answered at once and kept as lines.
import { vi } from 'vitest';

export interface FetchCall {
  url: string;
  init: RequestInit;
  headers: Record<string, string>;
  respond(status: number, body: string): void;
  fail(error: unknown): void;
}

export interface LogLine {
  level: string;
  event: string;
  detail: string;
}

export interface FakeFetch {
  /** Every request except log_event, in order. */
  calls: FetchCall[];
  logs: LogLine[];
  last(): FetchCall;
  /** When set, answers requests as they arrive (return undefined to leave one pending). */
  answer: ((call: FetchCall) => [number, string] | undefined) | null;
  /** When true, log_event requests fail. */
  failLogs: boolean;
}

export function installFakeFetch(): FakeFetch {
  const fake: FakeFetch = {
    calls: [],
    logs: [],
    last() {
      const call = fake.calls[fake.calls.length - 1];
      if (!call) throw new Error('no request was made');
      return call;
    },
    answer: null,
    failLogs: false,
  };
  const fetch = vi.fn(
    (url: string, init: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        const call: FetchCall = {
          url,
          init,
          headers: { ...(init.headers as Record<string, string>) },
          respond: (status, body) => resolve(new Response(body, { status })),
          fail: reject,
        };
        if (url === '/ipc/log_event') {
          fake.logs.push(JSON.parse(init.body as string) as LogLine);
          if (fake.failLogs) call.respond(400, 'log refused');
          else call.respond(200, 'null');
          return;
        }
        fake.calls.push(call);
        const answer = fake.answer?.(call);
        if (answer) call.respond(...answer);
      }),
  );
  vi.stubGlobal('fetch', fetch);
  return fake;
}
