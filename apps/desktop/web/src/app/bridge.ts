// The transport to the shell: POST to app://localhost/ipc/<command> and /host/<op>.
// A success answers 200 with the JSON result; a failure answers the error text as
// plain text, and the promise rejects with that text itself, a string.

/** JSON arguments, or the file's bytes for the two raw-body commands. */
export type CommandArgs = Record<string, unknown> | Uint8Array<ArrayBuffer> | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** Reads a successful JSON answer in place of the plain parse. */
  read?: (response: Response) => Promise<unknown>;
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

/**
 * A piece of a long text whose encoding is kept while `unit` lives: a part of a note's
 * document that an edit elsewhere leaves as it is (the same object), so that the next
 * save encodes only the parts that changed.
 */
export interface KeptPiece {
  readonly unit: object;
  text(): string;
}

/**
 * A long text given in pieces (a note's lines or parts), sent as one JSON string. Its
 * body is encoded a slice at a time with the page's thread let go in between, so that
 * a 100 MB note does not stop typing and drawing for the seconds a whole join, escape
 * and encode would take. A piece never splits a surrogate pair.
 */
export class TextPieces {
  constructor(
    readonly length: number,
    readonly pieces: () => Iterable<string | KeptPiece>,
    /** Asked between slices: when it answers true the call is given up before it is sent. */
    readonly abandoned?: () => boolean,
  ) {}
}

/** A call given up while its text was being encoded: nothing was sent. */
export class CallAbandoned extends Error {
  constructor() {
    super('call abandoned before it was sent');
  }
}

/** Characters of a text above which it travels as pieces. */
export const PIECES_FROM_CHARS = 1 << 20;
/** Characters escaped and encoded at most in one go. */
export const SLICE_CHARS = 1 << 18;
// How long the encoding keeps the page's thread before letting it go: short enough for
// typing, long enough that the other slices sharing the thread do not double the time.
const SLICE_BUDGET_MS = 20;

// Stands for the pieces while the rest of the arguments become JSON: its JSON text.
const PLACEHOLDER = '\u0000mf-pieces\u0000';
const PLACEHOLDER_JSON = JSON.stringify(PLACEHOLDER);

// A message rather than a timer: timers nested this deep wait 4 ms each, which over
// the 400 slices of a 100 MB note would add more than a second.
export const yieldToPage = (): Promise<void> =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

const encoder = new TextEncoder();
// A text's JSON string without its quotes, as UTF-8. The escaping of a well-formed text
// is the same whole or in parts cut between characters.
const escapedBytes = (text: string): Uint8Array => encoder.encode(JSON.stringify(wellFormed(text)).slice(1, -1));
const keptBytes = new WeakMap<object, Uint8Array>();

/** The JSON body of arguments holding one `TextPieces` value, as UTF-8 bytes. */
export async function piecesBody(args: Record<string, unknown>): Promise<Uint8Array<ArrayBuffer>> {
  let pieces: TextPieces | null = null;
  const json = toJson(
    Object.fromEntries(
      Object.entries(args).map(([key, value]) => {
        if (!(value instanceof TextPieces)) return [key, value];
        pieces = value;
        return [key, PLACEHOLDER];
      }),
    ),
  );
  const at = json.indexOf(PLACEHOLDER_JSON);
  const parts: Uint8Array[] = [encoder.encode(at < 0 ? json : `${json.slice(0, at)}"`)];
  if (pieces !== null && at >= 0) {
    const abandoned = (pieces as TextPieces).abandoned;
    let group: string[] = [];
    let chars = 0;
    let turn = performance.now();
    const flush = () => {
      if (chars > 0) parts.push(escapedBytes(group.length === 1 ? (group[0] as string) : group.join('')));
      group = [];
      chars = 0;
    };
    const letGo = async () => {
      if (performance.now() - turn < SLICE_BUDGET_MS) return;
      await yieldToPage();
      if (abandoned?.()) throw new CallAbandoned();
      turn = performance.now();
    };
    for (const piece of (pieces as TextPieces).pieces()) {
      if (typeof piece === 'string') {
        group.push(piece);
        chars += piece.length;
        if (chars >= SLICE_CHARS) {
          flush();
          await letGo();
        }
        continue;
      }
      flush();
      let bytes = keptBytes.get(piece.unit);
      if (bytes === undefined) {
        bytes = escapedBytes(piece.text());
        keptBytes.set(piece.unit, bytes);
      }
      parts.push(bytes);
      await letGo();
    }
    flush();
    if (abandoned?.()) throw new CallAbandoned();
    parts.push(encoder.encode(`"${json.slice(at + PLACEHOLDER_JSON.length)}`));
  }
  const body = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    body.set(part, offset);
    offset += part.length;
  }
  return body;
}

function hasPieces(args: CommandArgs): args is Record<string, unknown> {
  return !isBytes(args) && Object.values(args).some((value) => value instanceof TextPieces);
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

async function post(url: string, init: RequestInit, read?: InvokeOptions['read']): Promise<unknown> {
  let response: Response;
  let body: string;
  try {
    response = await fetch(url, init);
    // A JSON answer is parsed from its bytes by the web view: a 100k-note listing then
    // leaves no 20 MB string behind for the collector, which it took a while to
    // collect (the web process grew past a gigabyte over 100 listings).
    if (response.ok && (response.headers.get('content-type') ?? '').startsWith('application/json')) {
      return await (read !== undefined ? read(response) : (response.json() as Promise<unknown>));
    }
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
export async function invoke(name: string, args: CommandArgs, options?: InvokeOptions): Promise<unknown> {
  const url = `/ipc/${encodeURIComponent(name)}`;
  if (!hasPieces(args)) return post(url, requestInit(args, options), options?.read);
  return post(
    url,
    {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...options?.headers },
      body: await piecesBody(args),
    },
    options?.read,
  );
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
