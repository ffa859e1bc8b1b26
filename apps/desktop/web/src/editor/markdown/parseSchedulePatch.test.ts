import * as fs from 'node:fs';
import { createRequire } from 'node:module';
import * as path from 'node:path';
import { ensureSyntaxTree, Language, type LanguageSupport } from '@codemirror/language';
import { EditorState, type StateField } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Tree } from '@lezer/common';
import type { MarkdownParser } from '@lezer/markdown';
import type { Plugin } from 'vite';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { destroyViews, makeView } from '../testing';
import { markdownSupport } from './language';
import { PARSE_QUIET_MS } from './parseSlices';
import { languageParsePatch, PARSE_AHEAD_IN_UPDATE } from './parseSchedulePatch';
import { markdownReusePatch } from './reusePatch';
import { sampleEdits, sampleNote as note } from './testing';

interface ParseContext {
  treeLen: number;
  tree: Tree;
  updateViewport(viewport: { from: number; to: number }): boolean;
}
// The language's own state: the tree the editor shows and the parse under way.
const languageField = (Language as unknown as { state: StateField<{ tree: Tree; context: ParseContext }> }).state;
const contextOf = (state: EditorState): ParseContext => state.field(languageField).context;
const parser = () => (markdownSupport() as LanguageSupport).language.parser as MarkdownParser;

/** The view's tree parsed on to the end of the note from what the parse so far left. */
const wholeTree = (view: EditorView): string => ensureSyntaxTree(view.state, view.state.doc.length, 1e9)!.toString();

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The view measures what it scrolls to; jsdom has no layout.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

describe('the parse in a keystroke’s state update', () => {
  // A cold parser may not get through a few thousand characters in the update's time.
  beforeAll(() => void parser().parse(note(5_000)));

  it.each([
    ['reaches a viewport near the old tree’s end', 3000, 3000],
    ['stops a little past the old tree’s end when the viewport is far beyond', 400_000, PARSE_AHEAD_IN_UPDATE],
  ])('%s', (_what, viewportAhead, parsedAhead) => {
    const state = EditorState.create({ doc: note(20_000), extensions: markdownSupport() });
    // However far the first parse got in its time, from here on it reaches 5000.
    const start = 5000;
    ensureSyntaxTree(state, start, 1e9);
    expect(contextOf(state).treeLen).toBe(start);
    contextOf(state).updateViewport({ from: start, to: start + viewportAhead });
    const next = state.update({ changes: { from: 0, insert: '가' } }).state;
    // Everything moved one character on; a busy machine may stop the update's parse sooner.
    expect(contextOf(next).treeLen).toBeLessThanOrEqual(start + 1 + parsedAhead);
    expect(contextOf(next).treeLen).toBeGreaterThan(start + 1);
    expect(next.field(languageField).tree).toBe(contextOf(next).tree);
  });
});

describe('the background parse', () => {
  const background = (view: EditorView) => contextOf(view.state).treeLen;
  /** How far the tree the editor shows reaches (0 while the parse has more than it shows). */
  const shown = (view: EditorView) => {
    const { tree, context } = view.state.field(languageField);
    return tree === context.tree ? context.treeLen : 0;
  };

  it('runs in slices that each keep what they parsed, and gives the tree of a fresh parse', async () => {
    const doc = note(20_000);
    const view = makeView(doc, markdownSupport());
    const seen = [background(view)];
    const goal = view.viewport.to + 100_000;
    for (let waited = 0; background(view) < goal && waited < 20_000; waited += 1) {
      await sleep(0);
      if (seen.at(-1) !== background(view)) seen.push(background(view));
    }
    await vi.waitFor(() => expect(shown(view)).toBeGreaterThanOrEqual(goal));
    // Tasks of the test ran between the slices and saw the parse grow.
    expect(seen.length).toBeGreaterThanOrEqual(3);
    expect(wholeTree(view)).toBe(parser().parse(doc).toString());
  });

  it('gives the tree of a fresh parse after a burst of typing between its slices', async () => {
    const view = makeView(note(8_000), markdownSupport());
    const nextEdit = sampleEdits(5);
    for (let i = 0; i < 40; i += 1) {
      const { from, to, insert } = nextEdit(Math.min(view.state.doc.length, 150_000), i);
      view.dispatch({ changes: { from, to, insert }, userEvent: 'input.type' });
      await sleep(i % 2 === 0 ? 0 : (i * 7) % 30);
    }
    await vi.waitFor(() => expect(shown(view)).toBeGreaterThanOrEqual(view.viewport.to + 100_000), { timeout: 10_000 });
    expect(wholeTree(view)).toBe(parser().parse(view.state.doc.toString()).toString());
  });

  it('keeps what each pause between keys parsed, and so reaches a viewport far past the tree', async () => {
    const view = makeView(note(12_000), markdownSupport());
    const middle = view.state.doc.lineAt(Math.floor(view.state.doc.length / 2)).to;
    view.dispatch({ selection: { anchor: middle }, scrollIntoView: true });
    const start = background(view);
    expect(view.viewport.from).toBeGreaterThan(start + 100_000);
    // Pauses just long enough for a few slices: too short for one parse all the way there.
    for (let round = 0; round < 40 && shown(view) < view.viewport.to; round += 1) {
      view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: '가', bubbles: true }));
      view.dispatch({ changes: { from: middle, insert: '가' }, userEvent: 'input.type' });
      await sleep(PARSE_QUIET_MS + 60);
    }
    expect(shown(view)).toBeGreaterThanOrEqual(view.viewport.to);
    expect(wholeTree(view)).toBe(parser().parse(view.state.doc.toString()).toString());
  }, 30_000);

  it('waits while keys come and catches up with the view once they stop', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
    vi.advanceTimersByTime(10 * PARSE_QUIET_MS);
    const view = makeView(note(20_000), markdownSupport());
    const start = background(view);
    for (let i = 0; i < 40; i += 1) {
      view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }));
      vi.advanceTimersByTime(100);
    }
    expect(background(view)).toBe(start);
    vi.advanceTimersByTime(PARSE_QUIET_MS);
    // Up to the viewport and the language's usual 100 000 characters past it.
    expect(shown(view)).toBeGreaterThanOrEqual(view.viewport.to + 100_000);
  });
});

describe('the patches of the dependencies', () => {
  const require = createRequire(path.join(process.cwd(), 'package.json'));
  const transform = (plugin: Plugin, code: string, id: string) => {
    const hook = plugin.transform as (this: unknown, code: string, id: string) => { code: string } | null;
    return hook.call({ error: (message: string) => { throw new Error(message); } }, code, id);
  };

  it.each([
    ['@codemirror/language', languageParsePatch],
    ['@lezer/markdown', markdownReusePatch],
  ])('apply to the installed %s and fail the build when its code changed', (name, patch) => {
    const file = require.resolve(name).replace(/index\.cjs$/, 'index.js');
    const code = fs.readFileSync(file, 'utf8');
    expect(transform(patch(), code, file)!.code).not.toBe(code);
    // One edit's code missing, or standing twice: the build stops.
    const edited = code.replace(/if \(this\.chunkBudget <= 0\)|cur\.to - cur\.from > maxAnonSize/, 'changed');
    expect(() => transform(patch(), edited, file)).toThrow(/not where it was/);
    expect(transform(patch(), code, '/elsewhere/index.js')).toBeNull();
  });
});
