import { beforeEach, describe, expect, it } from 'vitest';
import { forgetListing, listingFromBytes, PARSE_SLICE_BYTES } from './listing';
import type { FileEntry, VaultListing } from './types';

const encoder = new TextEncoder();
// The core's compact JSON, `files` first.
const bytesOf = (listing: VaultListing) => encoder.encode(JSON.stringify(listing));

function entry(i: number, extra: Partial<FileEntry> = {}): FileEntry {
  return { path: `폴더 ${i % 37}/노트 ${i}.md`, modifiedMs: 1_700_000_000_000 + i, createdMs: 1_600_000_000_000 + i, ...extra };
}

function vault(count: number, extra: Partial<VaultListing> = {}): VaultListing {
  return {
    files: Array.from({ length: count }, (_, i) => entry(i)),
    folders: Array.from({ length: 37 }, (_, i) => `폴더 ${i}`),
    attachments: ['자료/문서.pdf'],
    favorites: [{ id: '01J00000000000000000000000', path: '폴더 1', kind: 'folder', exists: true }],
    orphaned: [],
    conflictCopies: [],
    ...extra,
  };
}

/** Reads `next` after `before` and checks it against a whole parse; answers both listings read. */
async function readAfter(before: VaultListing, next: VaultListing) {
  forgetListing();
  const first = await listingFromBytes(bytesOf(before));
  expect(first).toEqual(before);
  const second = await listingFromBytes(bytesOf(next));
  expect(second).toEqual(JSON.parse(JSON.stringify(next)));
  return { first, second };
}

// Enough entries that a whole read takes several slices.
const N = 6000;
const base = vault(N);

beforeEach(() => forgetListing());

describe('a listing read against the one before', () => {
  const change = (edit: (listing: VaultListing) => void): VaultListing => {
    const copy = structuredClone(base);
    edit(copy);
    return copy;
  };
  it.each<[string, VaultListing]>([
    ['one note with a new time', change((l) => (l.files[3000]!.modifiedMs! += 7))],
    ['a time with more digits', change((l) => (l.files[10]!.modifiedMs = 17_000_000_000_000))],
    ['a time gone', change((l) => (l.files[N - 1]!.modifiedMs = null))],
    ['a note added first', change((l) => l.files.unshift(entry(-1)))],
    ['a note added in the middle', change((l) => l.files.splice(2500, 0, entry(99_999)))],
    ['a note added last', change((l) => l.files.push(entry(N)))],
    ['the first note removed', change((l) => l.files.shift())],
    ['a note removed in the middle', change((l) => l.files.splice(2500, 1))],
    ['the last note removed', change((l) => l.files.pop())],
    ['the last notes removed', change((l) => l.files.splice(N - 10))],
    ['every note removed', change((l) => (l.files = []))],
    ['a note renamed to its neighbour\'s name', change((l) => (l.files[200]!.path = l.files[201]!.path))],
    ['two notes far apart', change((l) => ((l.files[5]!.modifiedMs = 1), (l.files[N - 5]!.createdMs = 2)))],
    ['a folder added', change((l) => l.folders.push('새 폴더'))],
    ['a favorite removed', change((l) => (l.favorites = []))],
    ['the last note and the first folder', change((l) => ((l.files[N - 1]!.path = 'z.md'), (l.folders[0] = 'a')))],
    ['a conflict copy found', change((l) => l.conflictCopies.push({ path: 'a (폰).md', original: 'a.md', source: '폰' }))],
    [
      'paths holding quotes, braces and backslashes',
      change((l) => l.files.splice(100, 0, entry(1, { path: 'a{"path":"b"},{"path":"c.md' }), entry(2, { path: '역\\슬래시 "따옴".md' }))),
    ],
  ])('%s: equal to a whole parse, the rest kept as they were', async (_, next) => {
    const { first, second } = await readAfter(base, next);
    const before = new Map(first.files.map((file) => [JSON.stringify(file), file]));
    let kept = 0;
    for (const file of second.files) if (before.get(JSON.stringify(file)) === file) kept += 1;
    // Only the entries around the change are new objects.
    expect(kept).toBeGreaterThanOrEqual(Math.min(first.files.length, second.files.length) - 3);
    if (JSON.stringify(next.folders) === JSON.stringify(base.folders)) expect(second.folders).toBe(first.folders);
    if (JSON.stringify(next.favorites) === JSON.stringify(base.favorites)) expect(second.favorites).toBe(first.favorites);
  });

  it('the same bytes again give the same listing object', async () => {
    const { first, second } = await readAfter(base, structuredClone(base));
    expect(second).toBe(first);
  });

  it('from an empty vault to a full one and back', async () => {
    await readAfter(vault(0), base);
    await readAfter(base, vault(0, { folders: [], favorites: [], attachments: [] }));
  });

  it('follows a long run of changes, each equal to a whole parse', async () => {
    let random = 42;
    const next = () => (random = (random * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    let current = structuredClone(vault(800));
    let serial = 0;
    await listingFromBytes(bytesOf(current));
    for (let step = 0; step < 120; step += 1) {
      current = structuredClone(current);
      const at = Math.floor(next() * current.files.length);
      const what = Math.floor(next() * 5);
      if (what === 0) current.files.splice(at, 0, entry(10_000 + (serial += 1)));
      else if (what === 1 && current.files.length > 0) current.files.splice(at, 1 + Math.floor(next() * 3));
      else if (what === 2) current.folders.splice(Math.floor(next() * current.folders.length), 0, `폴더 새 ${serial}`);
      else if (current.files[at] !== undefined) current.files[at]!.modifiedMs = Math.floor(next() * 10 ** (1 + Math.floor(next() * 13)));
      expect(await listingFromBytes(bytesOf(current))).toEqual(current);
    }
  });

  it('an answer of another shape is parsed whole; a broken one fails as a parse does', async () => {
    await listingFromBytes(bytesOf(base));
    const reordered = { folders: ['a'], files: [entry(1)], attachments: [], favorites: [], orphaned: [], conflictCopies: [] };
    expect(await listingFromBytes(encoder.encode(JSON.stringify(reordered)))).toEqual(reordered);
    await expect(listingFromBytes(encoder.encode('{"files":[{"path":'))).rejects.toThrow(SyntaxError);
    // Nothing of the broken answer is kept.
    expect(await listingFromBytes(bytesOf(base))).toEqual(base);
  });
});

describe('reading a long listing', () => {
  it("lets the page's thread go between slices, so another answer is handled meanwhile", async () => {
    forgetListing();
    expect(bytesOf(base).length).toBeGreaterThan(2 * PARSE_SLICE_BYTES);
    await listingFromBytes(bytesOf(base));
    // The first and the last note changed: every entry between them is looked at.
    const next = structuredClone(base);
    next.files[0]!.modifiedMs = 1;
    next.files[N - 1]!.modifiedMs = 2;
    const order: string[] = [];
    const reading = listingFromBytes(bytesOf(next)).then((read) => {
      expect(read).toEqual(next);
      order.push('listing');
    });
    // Another command's answer, arriving as a task once the reading has begun.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      order.push('save answer');
    };
    channel.port2.postMessage(null);
    await reading;
    expect(order).toEqual(['save answer', 'listing']);
  });
});
