// Markdown files named on the command line open as tabs of one file window, which the
// page reaches through its command bridge like the vault window.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e, waitFor, type AppUnderTest } from './harness';
import { switchToWindow } from './page';

const until = <T>(what: string, probe: () => Promise<T | undefined> | T | undefined, ms = 15_000) =>
  waitFor(what, ms, async () => probe());

/** Calls a core command from the current window's page, as its command client does. */
async function command(app: AppUnderTest, name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await app.post(`/ipc/${name}`, JSON.stringify(args));
  if (answer.status !== 200) throw new Error(`${name} failed (${answer.status}): ${answer.text}`);
  return JSON.parse(answer.text) as unknown;
}

let notes: { a: string; b: string; c: string } = { a: '', b: '', c: '' };

function writeNotes(vault: string): string[] {
  const folder = path.join(vault, '..', 'loose notes');
  fs.mkdirSync(folder, { recursive: true });
  notes = { a: path.join(folder, 'a.md'), b: path.join(folder, 'b.md'), c: path.join(folder, 'c.md') };
  fs.writeFileSync(notes.a, '# A\n\nfirst\n');
  fs.writeFileSync(notes.b, '# B\r\n\r\nsecond\r\n');
  fs.writeFileSync(notes.c, 'third\n');
  return [notes.a, notes.b];
}

describe('file windows', () => {
  e2e(
    'two Markdown paths on the command line become the two tabs of one file window',
    async (app) => {
      await switchToWindow(app, 'file-1');
      expect(await command(app, 'file_tabs')).toEqual([notes.a, notes.b]);
      // The page was not ready when the second file came, so the core selected it.
      expect(await command(app, 'active_file_tab')).toEqual(notes.b);
      const doc = (await command(app, 'single_file_doc')) as Record<string, unknown>;
      expect(doc).toEqual({ path: 'b.md', text: '# B\n\nsecond\n', readOnly: null });
      expect(Object.keys(doc)).toEqual(['path', 'text', 'readOnly']);
      // One file window, titled after one of its files (the file it was built for, until the
      // page selects another).
      expect(app.windowTitles().filter((title) => /^[ab]\.md - orvane$/.test(title))).toHaveLength(1);
      expect(app.windowTitles().filter((title) => title.endsWith(' - orvane'))).toHaveLength(1);

      // Selecting a tab retitles the window.
      const titled = (title: string) =>
        until(`the title ${title}`, () => (app.windowTitles().includes(title) ? true : undefined));
      expect(await command(app, 'activate_file_tab', { path: notes.a })).toEqual({
        path: 'a.md',
        text: '# A\n\nfirst\n',
        readOnly: null,
      });
      await titled('a.md - orvane');
      await command(app, 'activate_file_tab', { path: notes.b });
      await titled('b.md - orvane');

      // The vault window has no tabs of its own.
      await switchToWindow(app, 'main');
      expect(await command(app, 'file_tabs')).toEqual([]);
    },
    120_000,
    { programArgs: writeNotes },
  );

  e2e(
    'a file opened from the vault window joins the ready file window, which is told by an event',
    async (app) => {
      const fileWindow = await switchToWindow(app, 'file-1');
      // Record the core's events in place of the page's own handlers, then mark the page ready.
      await app.driver.executeScript(`
        window.__seenEvents = [];
        Object.defineProperty(window, '__mirefolio', {
          value: Object.freeze({ dispatch: (name, payload) => window.__seenEvents.push([name, payload]) }),
          configurable: true,
        });`);
      expect((await app.post('/host/events_ready', '{}')).status).toBe(200);
      await command(app, 'single_file_doc');

      await switchToWindow(app, 'main');
      expect(await command(app, 'open_file_window', { path: notes.c })).toBeNull();

      await app.driver.switchTo().window(fileWindow);
      const seen = await until('file-tab-requested in the file window', async () => {
        const events = (await app.driver.executeScript('return window.__seenEvents')) as [string, string][];
        const requested = events.filter(([name]) => name === 'file-tab-requested');
        return requested.length > 0 ? requested : undefined;
      });
      expect(seen.map(([, payload]) => JSON.parse(payload) as unknown)).toContain(notes.c);
      expect(await command(app, 'file_tabs')).toEqual([notes.a, notes.b, notes.c]);
      // A ready page selects the tab itself: the core left the selection alone.
      expect(await command(app, 'active_file_tab')).toEqual(notes.b);
    },
    120_000,
    { programArgs: writeNotes },
  );
});
