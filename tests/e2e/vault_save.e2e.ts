// A vault opened and a note saved through the page's command bridge in the real program: the
// bytes land on disk, and an edit made by another program reaches the page as `vault-changed`
// and is reported by `check_external`.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e, type AppUnderTest, type LogEntry } from './harness';

interface Answer {
  status: number;
  text: string;
  json: unknown;
}

// One command call exactly as the page's client sends it (POST /ipc/<name>, JSON body).
async function call(app: AppUnderTest, name: string, args: Record<string, unknown> = {}): Promise<Answer> {
  const answer = await app.post(`/ipc/${name}`, JSON.stringify(args));
  if (answer.status === 200) {
    expect(answer.contentType).toBe('application/json; charset=utf-8');
    return { status: 200, text: answer.text, json: JSON.parse(answer.text) };
  }
  return { status: answer.status, text: answer.text, json: undefined };
}

// A call that must succeed; answers the result's JSON text.
async function ok(app: AppUnderTest, name: string, args: Record<string, unknown> = {}): Promise<string> {
  const answer = await call(app, name, args);
  if (answer.status !== 200) throw new Error(`${name} answered ${answer.status}: ${answer.text}`);
  return answer.text;
}

// The answer is the expected JSON text exactly, keys in their order. The content is checked hard;
// the layout softly, so that a wrong key order is reported without cutting the journey short.
function expectJson(text: string, expected: string): void {
  expect(JSON.parse(text)).toEqual(JSON.parse(expected));
  expect.soft(text).toBe(expected);
}

function writeNotes(vault: string, notes: Record<string, string>): void {
  for (const [name, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(vault, name)), { recursive: true });
    fs.writeFileSync(path.join(vault, name), text);
  }
}

interface VaultEvent {
  name: string;
  payload: unknown;
}

// Writes down every event the shell delivers to the page. The page's own bridge
// (window.__mirefolio) is wrapped, so its handlers still get each event; a page that installed
// none yet gets a recording bridge of the same shape, which also closes the window on request.
// Readiness is declared as the page does (`events_ready`; a repeated call is a no-op).
async function captureEvents(app: AppUnderTest): Promise<void> {
  await app.driver.executeScript(`
    const bridge = window.__mirefolio;
    const seen = [];
    Object.defineProperty(window, '__mirefolio', {
      value: Object.freeze({
        dispatch(name, payloadJson) {
          seen.push({ name, payload: JSON.parse(payloadJson) });
          if (bridge) {
            bridge.dispatch(name, payloadJson);
          } else if (name === 'window-close-requested') {
            // What a page that declared readiness must do: close when asked.
            fetch('/host/destroy', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
          }
        },
      }),
      enumerable: false,
      configurable: true,
      writable: false,
    });
    window.__mfE2eEvents = seen;`);
  const ready = await app.post('/host/events_ready', '{}');
  expect(ready).toMatchObject({ status: 200, text: 'null' });
}

// The vault's events delivered since the last call (window events are left out).
async function takeEvents(app: AppUnderTest): Promise<VaultEvent[]> {
  const events = (await app.driver.executeScript('return window.__mfE2eEvents.splice(0)')) as VaultEvent[];
  return events.filter((e) => e.name.startsWith('vault-'));
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Collects events until one `vault-changed` names `wanted`, then a quiet second more (the watcher
// waits 500 ms after the last change), and answers every event seen.
async function eventsUntilChanged(app: AppUnderTest, wanted: string, timeoutMs = 10_000): Promise<VaultEvent[]> {
  const seen: VaultEvent[] = [];
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    seen.push(...(await takeEvents(app)));
    const hit = seen.some(
      (e) => e.name === 'vault-changed' && Array.isArray(e.payload) && (e.payload as unknown[]).includes(wanted),
    );
    if (hit) {
      await sleep(1000);
      seen.push(...(await takeEvents(app)));
      return seen;
    }
    await sleep(100);
  }
  throw new Error(`no vault-changed with ${wanted} within ${timeoutMs} ms; events: ${JSON.stringify(seen)}`);
}

// Every vault-changed payload is a non-empty, sorted list of distinct vault paths without
// hidden components (the temporary sibling of a save never shows).
function expectWellFormed(events: VaultEvent[]): void {
  for (const event of events) {
    expect(event.name).toBe('vault-changed');
    const paths = event.payload as string[];
    expect(Array.isArray(paths)).toBe(true);
    expect(paths.length).toBeGreaterThan(0);
    const sorted = [...new Set(paths)].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    expect(paths).toEqual(sorted);
    for (const p of paths) expect(p.split('/').some((part) => part.startsWith('.'))).toBe(false);
  }
}

const saveLine = (entry: LogEntry, path: string) => entry.event === 'save' && entry.detail.endsWith(` path=${path}`);

describe('a vault and a note through the command bridge', () => {
  e2e('open_vault lists the vault, save writes the bytes with their line endings', async (app) => {
    writeNotes(app.vault, {
      '첫 노트.md': '# 첫 노트\n본문\n',
      '폴더/윈도 줄.md': '# 윈도\r\n첫 줄\r\n둘째 줄\r\n',
      '폴더/그림.png': '\x89PNG',
      '자료.pdf': '%PDF-1.4\n',
    });
    fs.mkdirSync(path.join(app.vault, '빈 폴더'));

    const opened = await call(app, 'open_vault', { root: app.vault });
    expect(opened.status).toBe(200);
    const listing = opened.json as {
      files: { path: string; modifiedMs: number | null; createdMs: number | null }[];
    };
    expect.soft(Object.keys(listing)).toEqual(['files', 'folders', 'attachments', 'favorites', 'orphaned', 'conflictCopies']);
    expect(listing.files.map((f) => f.path)).toEqual(['첫 노트.md', '폴더/윈도 줄.md']);
    for (const file of listing.files) {
      expect.soft(Object.keys(file)).toEqual(['path', 'modifiedMs', 'createdMs']);
      const mtime = fs.statSync(path.join(app.vault, file.path)).mtimeMs;
      expect(Math.abs((file.modifiedMs ?? 0) - mtime)).toBeLessThan(1);
    }
    expect(opened.json).toMatchObject({
      folders: ['빈 폴더', '폴더'],
      attachments: ['자료.pdf'],
      favorites: [],
      orphaned: [],
      conflictCopies: [],
    });
    const vaultOpen = await app.waitForLog((e) => e.event === 'vault_open');
    expect(vaultOpen).toMatchObject({ level: 'INFO', detail: `root=${app.vault} key=path` });
    expect(JSON.parse(await ok(app, 'list_files'))).toEqual(opened.json);

    const doc = await ok(app, 'open_document', { path: '폴더/윈도 줄.md' });
    expectJson(doc, '{"path":"폴더/윈도 줄.md","text":"# 윈도\\n첫 줄\\n둘째 줄\\n","readOnly":null}');

    // The first save keeps a recovery point; its new line takes the note's own "\r\n".
    const edited = '# 윈도\n첫 줄 고침\n둘째 줄\n셋째 줄\n';
    expectJson(await ok(app, 'save', { text: edited, explicit: true }), '{"kind":"saved","point":true}');
    const file = path.join(app.vault, '폴더/윈도 줄.md');
    expect(fs.readFileSync(file, 'utf8')).toBe('# 윈도\r\n첫 줄 고침\r\n둘째 줄\r\n셋째 줄\r\n');
    expect(fs.readdirSync(path.dirname(file)).sort()).toEqual(['그림.png', '윈도 줄.md']);
    const saved = await app.waitForLog((e) => saveLine(e, '폴더/윈도 줄.md'));
    expect(saved.level).toBe('INFO');
    expect(saved.detail).toMatch(/^saved point explicit \d+ms path=폴더\/윈도 줄\.md$/);

    // The same text again writes nothing and logs nothing.
    expectJson(await ok(app, 'save', { text: edited, explicit: false }), '{"kind":"unchanged"}');
    // An automatic save within ten minutes of the point keeps none.
    const more = `${edited}넷째 줄\n`;
    expectJson(await ok(app, 'save', { text: more, explicit: false }), '{"kind":"saved","point":false}');
    expect(fs.readFileSync(file, 'utf8')).toBe('# 윈도\r\n첫 줄 고침\r\n둘째 줄\r\n셋째 줄\r\n넷째 줄\r\n');
    await app.waitForLog((e) => saveLine(e, '폴더/윈도 줄.md') && e.detail.startsWith('saved auto '));
    expect(app.log().filter((e) => e.event === 'save')).toHaveLength(2);

    // The recovery point holds the bytes the first save replaced, outside the vault.
    const store = path.join(app.localData, 'recovery');
    const bodies = fs
      .readdirSync(store)
      .flatMap((folder) =>
        fs.readdirSync(path.join(store, folder)).filter((n) => n.endsWith('.bin')).map((n) => path.join(store, folder, n)),
      )
      .map((body) => fs.readFileSync(body, 'utf8'));
    expect(bodies).toContain('# 윈도\r\n첫 줄\r\n둘째 줄\r\n');

    // Bad arguments are refused with the dispatcher's text, and nothing is written.
    const bad = await call(app, 'save', { text: 'x' });
    expect(bad.status).toBe(400);
    expect(bad.text).toBe('invalid args `explicit` for command `save`: command save missing required key explicit');
    expect(fs.readFileSync(file, 'utf8')).toBe('# 윈도\r\n첫 줄 고침\r\n둘째 줄\r\n셋째 줄\r\n넷째 줄\r\n');

    expectJson(await ok(app, 'close_vault'), 'null');
    const closed = await call(app, 'save', { text: 'after close', explicit: true });
    expect(closed).toMatchObject({ status: 400, text: '열린 서재가 없다' });
  });

  e2e('an edit by another program reaches the page and check_external reports it', async (app) => {
    writeNotes(app.vault, {
      'a.md': '# 가\n하나\n',
      'b.md': '가\n다\n',
      '폴더/c.md': '다른 노트\n',
    });
    await ok(app, 'open_vault', { root: app.vault });
    await captureEvents(app);

    // The application's own save: the note's path arrives, never its temporary sibling.
    await ok(app, 'open_document', { path: 'b.md' });
    const mine = '가\n나\n다\n';
    expectJson(await ok(app, 'save', { text: mine, explicit: false }), '{"kind":"saved","point":true}');
    const afterSave = await eventsUntilChanged(app, 'b.md');
    expectWellFormed(afterSave);
    expect(afterSave.flatMap((e) => e.payload as string[])).toEqual(afterSave.map(() => 'b.md'));
    expectJson(await ok(app, 'check_external', { text: mine }), '{"kind":"unchanged"}');

    // Identical bytes written again elsewhere: an event, but nothing changed.
    fs.writeFileSync(path.join(app.vault, 'b.md'), mine);
    expectWellFormed(await eventsUntilChanged(app, 'b.md'));
    expectJson(await ok(app, 'check_external', { text: mine }), '{"kind":"unchanged"}');

    // A sync program brings back the older version: the line the user added is a lost edit.
    fs.writeFileSync(path.join(app.vault, 'b.md'), '가\n다\n');
    const changed = await eventsUntilChanged(app, 'b.md');
    expectWellFormed(changed);
    expect(changed.at(-1)?.payload).toEqual(['b.md']);
    expectJson(await ok(app, 'check_external', { text: mine }), '{"kind":"changed","edited":false,"lost":true}');
    const lost = JSON.parse(await ok(app, 'lost_edit')) as { text: string; missing: number[]; savedMs: number };
    expect.soft(Object.keys(lost)).toEqual(['text', 'missing', 'savedMs']);
    expect(lost).toMatchObject({ text: mine, missing: [1] });
    // The change is not adopted: saving over it meets a conflict and leaves the file alone.
    expectJson(await ok(app, 'save', { text: `${mine}라\n`, explicit: false }), '{"kind":"conflict","deleted":false}');
    expect(fs.readFileSync(path.join(app.vault, 'b.md'), 'utf8')).toBe('가\n다\n');
    expectJson(await ok(app, 'check_external', { text: mine }), '{"kind":"skipped"}');

    // Another note, changed in a folder while the page holds unsaved edits.
    await ok(app, 'open_document', { path: '폴더/c.md' });
    fs.writeFileSync(path.join(app.vault, '폴더/c.md'), '다른 노트\n바뀜\n');
    fs.writeFileSync(path.join(app.vault, 'a.md'), '# 가\n둘\n');
    const both = await eventsUntilChanged(app, '폴더/c.md');
    expectWellFormed(both);
    expect([...new Set(both.flatMap((e) => e.payload as string[]))].sort()).toEqual(['a.md', '폴더/c.md']);
    expectJson(await ok(app, 'check_external', { text: '다른 노트\n' }), '{"kind":"changed","edited":false,"lost":false}');
    expectJson(await ok(app, 'check_external', { text: '다른 노트\n내 글\n' }), '{"kind":"changed","edited":true,"lost":false}');

    // Deleted elsewhere.
    fs.rmSync(path.join(app.vault, '폴더/c.md'));
    expectWellFormed(await eventsUntilChanged(app, '폴더/c.md'));
    expectJson(await ok(app, 'check_external', { text: '다른 노트\n' }), '{"kind":"missing","edited":false}');
    expectJson(await ok(app, 'check_external', { text: '다른 노트\n내 글\n' }), '{"kind":"missing","edited":true}');

    // Hidden files and the vault's own folder give no event.
    fs.writeFileSync(path.join(app.vault, '.숨김.md'), 'x');
    fs.mkdirSync(path.join(app.vault, '.mirefolio'), { recursive: true });
    fs.writeFileSync(path.join(app.vault, '.mirefolio', 'settings.json'), '{}');
    fs.writeFileSync(path.join(app.vault, 'a.md'), '# 가\n셋\n');
    const last = await eventsUntilChanged(app, 'a.md');
    expectWellFormed(last);
    expect(last.flatMap((e) => e.payload as string[])).toEqual(last.map(() => 'a.md'));

    // After close_vault the old folder is no longer watched.
    await ok(app, 'close_vault');
    await takeEvents(app);
    fs.writeFileSync(path.join(app.vault, 'a.md'), '# 가\n넷\n');
    await sleep(1500);
    expect(await takeEvents(app)).toEqual([]);
  });
});
