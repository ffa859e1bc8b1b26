// The transport to the shell: POST to app://localhost/ipc/<command> and /host/<op>.
// A success answers 200 with the JSON result; a failure answers the error text as
// plain text, and the promise rejects with that text itself, a string.

/** JSON arguments, or the file's bytes for the two raw-body commands. */
export type CommandArgs = Record<string, unknown> | Uint8Array<ArrayBuffer> | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

// String.prototype.isWellFormed and toWellFormed (ES2024): native, where a pattern
// with lookbehind over a 100 MB note took a good part of a save.
interface WellFormed {
  isWellFormed(): boolean;
  toWellFormed(): string;
}

/** The text with lone surrogates replaced by U+FFFD. */
export function wellFormed(text: string): string {
  const native = text as unknown as WellFormed;
  return native.isWellFormed() ? text : native.toWellFormed();
}

/**
 * JSON text of the arguments with lone surrogates in string values replaced by
 * U+FFFD: JSON would carry them as escapes that the core's UTF-8 reader refuses,
 * and a note holding one could then never be saved.
 */
export function toJson(args: Record<string, unknown>): string {
  return JSON.stringify(args, (_key, value: unknown) => (typeof value === 'string' ? wellFormed(value) : value));
}

function isBytes(args: CommandArgs): args is Uint8Array<ArrayBuffer> | ArrayBuffer {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

function requestInit(args: CommandArgs, options?: InvokeOptions): RequestInit {
  // Only an ArrayBuffer or a Uint8Array ever becomes a raw body: a Blob or File body
  // crashes the web view's UI process.
  if (isBytes(args)) {
    return {
      method: 'POST',
      headers: { 'content-type': 'application/octet-stream', ...options?.headers },
      body: args,
    };
  }
  return {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...options?.headers },
    body: toJson(args),
  };
}

/** The ordinary string conversion of a value, also for values that refuse it. */
export function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

async function post(url: string, init: RequestInit): Promise<unknown> {
  let response: Response;
  let body: string;
  try {
    response = await fetch(url, init);
    body = await response.text();
  } catch (error) {
    throw textOf(error);
  }
  if (!response.ok) throw body !== '' ? body : `${response.status} ${response.statusText}`.trim();
  if (body === '') return null;
  try {
    return JSON.parse(body) as unknown;
  } catch (error) {
    throw textOf(error);
  }
}

/** Calls a core command; rejects with the core's error text. */
export function invoke(name: string, args: CommandArgs, options?: InvokeOptions): Promise<unknown> {
  return post(`/ipc/${encodeURIComponent(name)}`, requestInit(args, options));
}

/** Calls a host operation of the shell; rejects with the shell's error text. */
export function hostCall(op: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return post(`/host/${encodeURIComponent(op)}`, requestInit(args));
}

/**
 * The value of the `x-miref-args` header: the JSON text percent-encoded as a URI
 * component (UTF-8 bytes as %XX), so the header holds only ASCII.
 */
export function encodeArgsHeader(args: Record<string, unknown>): string {
  return encodeURIComponent(toJson(args));
}
