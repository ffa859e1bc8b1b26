// A listing's answer read against the one before it. At 100,000 notes the answer is
// 11 MB of JSON that a change elsewhere in the vault alters in a few bytes; parsed
// whole, it held the page's thread for one long task per listing and left 100,000 new
// entries for the collector each time, which the web process's heap grew with. Here
// the answer's bytes are compared with the last answer's, only the entries between
// the first and the last differing byte are looked at, only those not written exactly
// as before are parsed, and every other entry, and every other part of the listing,
// keeps the object it had. The work is done in slices with the page's thread let go
// in between.

import { yieldToPage } from './bridge';
import type { FileEntry, VaultListing } from './types';

const ascii = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
// The core writes its listing compactly, `files` first. In the answer's JSON an
// unescaped `"` is always a string's edge, so these never occur inside a path.
const HEAD = ascii('{"files":[');
const FILES_END = ascii('],"folders":');
const ENTRY = ascii('{"path":');
const COMMA = 0x2c;

/** Bytes of entries parsed between two yields of the page's thread. */
export const PARSE_SLICE_BYTES = 1 << 18;
/** Bytes compared between two yields. */
const COMPARE_SLICE_BYTES = 1 << 21;

interface Kept {
  bytes: Uint8Array;
  listing: VaultListing;
  /**
   * Where each entry of `files` begins, then where the files array ends (its `]`); null
   * until the next answer needs them (a listing parsed whole, at opening).
   */
  starts: Int32Array | null;
}

type Placed = Kept & { starts: Int32Array };

let kept: Kept | null = null;
let queue: Promise<unknown> = Promise.resolve();

/** Forgets the last answer (its bytes are a listing's size). */
export function forgetListing(): void {
  kept = null;
}

/** Reads a listing's answer (for the bridge's `read` option). */
export async function readListingAnswer(response: Response): Promise<VaultListing> {
  return listingFromBytes(new Uint8Array(await response.arrayBuffer()));
}

/**
 * The listing the bytes hold, equal to parsing them whole. Parts equal to the last
 * listing's are the last listing's own arrays and entries; bytes equal to the last
 * answer's give the last listing itself.
 */
export function listingFromBytes(bytes: Uint8Array): Promise<VaultListing> {
  const run = queue.then(() => read(bytes));
  queue = run.catch(() => undefined);
  return run;
}

async function read(bytes: Uint8Array): Promise<VaultListing> {
  const before = kept;
  kept = null;
  if (before === null) {
    // Nothing to compare with (opening): parsed whole, as fast as the page can, and the
    // entries' places found when the next answer needs them.
    const listing = JSON.parse(new TextDecoder().decode(bytes)) as VaultListing;
    if (matchesAt(bytes, 0, HEAD) && Array.isArray(listing?.files)) kept = { bytes, listing, starts: null };
    return listing;
  }
  let next: Kept | null = null;
  try {
    next = await patched(before, bytes);
  } catch {
    next = null;
  }
  if (next === null) {
    // Not in the shape this reader knows: parsed whole, and nothing kept for the next.
    return JSON.parse(new TextDecoder().decode(bytes)) as VaultListing;
  }
  kept = next;
  return next.listing;
}

function matchesAt(bytes: Uint8Array, at: number, pattern: Uint8Array): boolean {
  if (at < 0 || at + pattern.length > bytes.length) return false;
  for (let i = 0; i < pattern.length; i += 1) if (bytes[at + i] !== pattern[i]) return false;
  return true;
}

function find(bytes: Uint8Array, pattern: Uint8Array, from: number, to = bytes.length): number {
  for (let at = bytes.indexOf(pattern[0]!, from); at >= 0 && at < to; at = bytes.indexOf(pattern[0]!, at + 1)) {
    if (matchesAt(bytes, at, pattern)) return at;
  }
  return -1;
}

/** The length of the bytes both begin with. */
async function commonPrefix(a: Uint8Array, b: Uint8Array): Promise<number> {
  const length = Math.min(a.length, b.length);
  let at = 0;
  // Four bytes at a time where both views allow it.
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const words = length >> 2;
    const wa = new Int32Array(a.buffer, a.byteOffset, words);
    const wb = new Int32Array(b.buffer, b.byteOffset, words);
    const step = COMPARE_SLICE_BYTES >> 2;
    let w = 0;
    while (w < words) {
      const end = Math.min(words, w + step);
      while (w < end && wa[w] === wb[w]) w += 1;
      if (w < end) break;
      if (w < words) await yieldToPage();
    }
    at = w << 2;
  }
  while (at < length && a[at] === b[at]) at += 1;
  return at;
}

/** The length of the bytes both end with, at most `limit`. */
async function commonSuffix(a: Uint8Array, b: Uint8Array, limit: number): Promise<number> {
  let n = 0;
  let ia = a.length - 1;
  let ib = b.length - 1;
  while (n < limit) {
    const end = Math.min(limit, n + COMPARE_SLICE_BYTES);
    while (n < end && a[ia] === b[ib]) {
      n += 1;
      ia -= 1;
      ib -= 1;
    }
    if (n < end) break;
    if (n < limit) await yieldToPage();
  }
  return n;
}

/** The last index in `starts` whose value is at most `at` (starts ascend; starts[0] <= at). */
function lastAtMost(starts: Int32Array, at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid]! <= at) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The first index from `from` on whose value is at least `at`, or starts.length. */
function firstAtLeast(starts: Int32Array, at: number, from: number): number {
  let low = from;
  let high = starts.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (starts[mid]! >= at) high = mid;
    else low = mid + 1;
  }
  return low;
}

const PATH_END = ascii('","modifiedMs":');
/** Old entries looked at past the next one, for notes removed since. */
const LOOK_AHEAD = 8;

function sameBytes(a: Uint8Array, from: number, to: number, b: Uint8Array, at: number, end: number): boolean {
  if (to - from !== end - at) return false;
  for (let i = 0; i < to - from; i += 1) if (a[from + i] !== b[at + i]) return false;
  return true;
}

/** Whether the entries beginning at `from` in `a` and at `at` in `b` name the same path. */
function samePath(a: Uint8Array, from: number, b: Uint8Array, at: number): boolean {
  const endA = find(a, PATH_END, from);
  const endB = find(b, PATH_END, at);
  return endA >= 0 && endB >= 0 && sameBytes(a, from, endA, b, at, endB);
}

/**
 * The entries written in bytes[from, to): whole entries separated by commas, maybe
 * with one comma before the first and one after the last, where old entries
 * [first, last) of the kept answer stood. An entry written exactly as one of those is
 * that old entry; the others are parsed, a slice at a time. Answers the entries with
 * where each begins, or null when the bytes are not such entries.
 */
async function readEntries(
  bytes: Uint8Array,
  from: number,
  to: number,
  before: Placed,
  first: number,
  last: number,
): Promise<{ entries: FileEntry[]; starts: number[] } | null> {
  if (from < to && bytes[from] === COMMA) from += 1;
  if (from < to && bytes[to - 1] === COMMA) to -= 1;
  const old = before.bytes;
  const n = before.starts.length - 1;
  const oldEnd = (k: number) => (k + 1 < n ? before.starts[k + 1]! - 1 : before.starts[n]!);
  const entries: FileEntry[] = [];
  const starts: number[] = [];
  const decoder = new TextDecoder();
  // New entries not found among the old ones, parsed together: [start, end) and count.
  let run = -1;
  let runEnd = -1;
  let runCount = 0;
  const flush = (): boolean => {
    if (run < 0) return true;
    const parsed: unknown = JSON.parse(`[${decoder.decode(bytes.subarray(run, runEnd))}]`);
    if (!Array.isArray(parsed) || parsed.length !== runCount) return false;
    for (const entry of parsed as FileEntry[]) entries.push(entry);
    run = -1;
    runCount = 0;
    return true;
  };
  let k = first;
  let walked = 0;
  let at = from;
  while (at < to) {
    if (!matchesAt(bytes, at, ENTRY)) return null;
    const next = find(bytes, ENTRY, at + 1, to);
    const end = next < 0 ? to : next - 1;
    if (next >= 0 && bytes[end] !== COMMA) return null;
    starts.push(at);
    let match = -1;
    for (let t = k; t < Math.min(last, k + 1 + LOOK_AHEAD); t += 1) {
      if (sameBytes(old, before.starts[t]!, oldEnd(t), bytes, at, end)) {
        match = t;
        break;
      }
    }
    if (match >= 0) {
      if (!flush()) return null;
      entries.push(before.listing.files[match]!);
      k = match + 1;
    } else {
      // The same note with other times stands in place of the old one.
      if (k < last && samePath(old, before.starts[k]!, bytes, at)) k += 1;
      if (run < 0) run = at;
      runEnd = end;
      runCount += 1;
      if (runEnd - run >= PARSE_SLICE_BYTES && !flush()) return null;
    }
    walked += end + 1 - at;
    at = end + 1;
    if (walked >= PARSE_SLICE_BYTES && at < to) {
      walked = 0;
      await yieldToPage();
    }
  }
  if (!flush()) return null;
  return { entries, starts };
}

/** Where the kept answer's entries begin, found a slice at a time; null when they do not add up. */
async function entryStarts(before: Kept): Promise<Int32Array | null> {
  const bytes = before.bytes;
  const end = find(bytes, FILES_END, HEAD.length);
  if (end < 0) return null;
  const starts = new Int32Array(before.listing.files.length + 1);
  let n = 0;
  let walked = HEAD.length;
  for (let at = find(bytes, ENTRY, HEAD.length, end); at >= 0; at = find(bytes, ENTRY, at + 1, end)) {
    if (n === starts.length - 1) return null;
    starts[n] = at;
    n += 1;
    if (at - walked >= PARSE_SLICE_BYTES) {
      walked = at;
      await yieldToPage();
    }
  }
  if (n !== starts.length - 1) return null;
  starts[n] = end;
  return starts;
}

/** The new answer's kept form, built from the last one, or null when it cannot be. */
async function patched(last: Kept, bytes: Uint8Array): Promise<Kept | null> {
  const old = last.bytes;
  if (!matchesAt(bytes, 0, HEAD)) return null;
  const places = last.starts ?? (await entryStarts(last));
  if (places === null) return null;
  const before: Placed = { ...last, starts: places };
  const a = await commonPrefix(old, bytes);
  if (a === old.length && a === bytes.length) return before;
  const suffix = await commonSuffix(old, bytes, Math.min(old.length, bytes.length) - a);
  const oldChangeEnd = old.length - suffix;
  const delta = bytes.length - old.length;
  const n = before.starts.length - 1;
  const oldFilesEnd = before.starts[n]!;

  // Where the new files array ends: where the old one did, when that lies in the part
  // both begin or both end with; else looked for in between.
  let filesEnd: number;
  if (oldFilesEnd + FILES_END.length <= a) filesEnd = oldFilesEnd;
  else if (oldFilesEnd >= oldChangeEnd) filesEnd = oldFilesEnd + delta;
  else filesEnd = find(bytes, FILES_END, Math.max(HEAD.length, a - FILES_END.length));
  if (!matchesAt(bytes, filesEnd, FILES_END)) return null;

  let files = before.listing.files;
  let starts = before.starts;
  if (a <= oldFilesEnd) {
    // Old entries i..j-1 are replaced by the entries written in bytes[s, e).
    const i = lastAtMost(before.starts, a);
    const j = firstAtLeast(before.starts, oldChangeEnd, i);
    const s = before.starts[i]!;
    const e = j < n ? before.starts[j]! + delta : filesEnd;
    if (e < s) return null;
    const last = Math.min(j, n);
    const middle = await readEntries(bytes, s, e, before, i, last);
    if (middle === null) return null;
    files = before.listing.files.slice(0, i).concat(middle.entries, before.listing.files.slice(last));
    starts = new Int32Array(files.length + 1);
    starts.set(before.starts.subarray(0, i), 0);
    starts.set(middle.starts, i);
    for (let k = last; k < n; k += 1) starts[i + middle.entries.length + (k - last)] = before.starts[k]! + delta;
    starts[files.length] = filesEnd;
  }

  let rest: Omit<VaultListing, 'files'> = before.listing;
  if (oldChangeEnd > oldFilesEnd + 2) {
    const tail = JSON.parse(`{${new TextDecoder().decode(bytes.subarray(filesEnd + 2))}`) as Omit<VaultListing, 'files'>;
    const arrays = ['folders', 'attachments', 'favorites', 'orphaned', 'conflictCopies'] as const;
    if (typeof tail !== 'object' || tail === null || !arrays.every((key) => Array.isArray(tail[key]))) return null;
    // Each part equal to the last one's keeps its old value.
    const kept = (key: (typeof arrays)[number]) =>
      JSON.stringify(tail[key]) === JSON.stringify(before.listing[key]) ? before.listing[key] : tail[key];
    rest = {
      folders: kept('folders') as string[],
      attachments: kept('attachments') as string[],
      favorites: kept('favorites') as VaultListing['favorites'],
      orphaned: kept('orphaned') as string[],
      conflictCopies: kept('conflictCopies') as VaultListing['conflictCopies'],
    };
  }
  const listing: VaultListing = {
    files,
    folders: rest.folders,
    attachments: rest.attachments,
    favorites: rest.favorites,
    orphaned: rest.orphaned,
    conflictCopies: rest.conflictCopies,
  };
  return { bytes, listing, starts };
}
