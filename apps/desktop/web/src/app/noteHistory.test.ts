import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { history, undo } from '@codemirror/commands';
import { CoreApi } from './core';
import { setActiveEditor } from './editorBridge';
import { replaceTextAndSave } from './external';
import { compareWithCurrent, comparisonSummary, versionSize } from './noteHistory';
import { appStore } from './store';
import { doc, freshPage, listing } from './testing/core';
import { HostedEditor } from '../editor/hostedEditor';
import { destroyViews, makeView } from '../editor/testing';

describe('comparing a version with the current text', () => {
  it.each<[string, string, string, boolean[], string]>([
    ['the same text', 'a\nb', 'a\nb', [false, false], '지금 판과 같습니다.'],
    ['lines the current text lacks are painted', 'a\nold\nb', 'a\nb', [false, true, false], '칠한 1줄이 지금 판에 없습니다.'],
    [
      'order and repetition do not count',
      'b\na\na',
      'a\nb\nc',
      [false, false, false],
      '이 판의 줄은 모두 지금 판에 있습니다 (지금 판에 줄이 더 있거나 순서가 다릅니다).',
    ],
    ['blank lines and lines of spaces are never painted', 'x\n\n   \n\t', 'y', [true, false, false, false], '칠한 1줄이 지금 판에 없습니다.'],
    ['lines are compared exactly, without trimming', '  a', 'a', [true], '칠한 1줄이 지금 판에 없습니다.'],
  ])('%s', (_what, version, current, marked, summary) => {
    const comparison = compareWithCurrent(version, current);
    expect(comparison.marked).toEqual(marked);
    expect(comparisonSummary(comparison)).toBe(summary);
  });

  it('counts with the Korean digit grouping', () => {
    const many = Array.from({ length: 1200 }, (_, i) => `line ${i}`).join('\n');
    expect(comparisonSummary(compareWithCurrent(many, ''))).toBe('칠한 1,200줄이 지금 판에 없습니다.');
  });
});

describe('the size of a version', () => {
  it.each([
    [0, '0B'],
    [812, '812B'],
    [1023, '1023B'],
    [1024, '1.0KB'],
    [1536, '1.5KB'],
    [10239, '10.0KB'],
    [10240, '10KB'],
    [1048576, '1024KB'],
  ])('%i bytes read %s', (len, text) => {
    expect(versionSize(len)).toBe(text);
  });
});

describe('putting a version back', () => {
  const s = () => appStore.getState();

  beforeEach(() => {
    freshPage();
    s().setVault('/v', listing(['a.md']));
    s().setDoc(doc('a.md', 'now'));
  });

  afterEach(destroyViews);

  function editor(text: string) {
    const view = makeView(text, history());
    setActiveEditor(new HostedEditor(view));
    return view;
  }

  it('replaces the text as one change, saves it explicitly and answers that it is saved; undo brings the text back', async () => {
    const view = editor('now');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: true });
    expect(await replaceTextAndSave('first')).toBe(true);
    expect(view.state.doc.toString()).toBe('first');
    expect(view.state.selection.main.head).toBe(0);
    expect(save).toHaveBeenCalledWith('first', true);
    undo(view);
    expect(view.state.doc.toString()).toBe('now');
  });

  it.each<[string, () => void]>([
    ['a conflict is pending', () => s().setProblem({ kind: 'conflict', deleted: false })],
    ['the note is read-only', () => s().setDoc(doc('a.md', 'now', 'utf16'))],
    ['no note is open', () => s().setDoc(null)],
  ])('refuses at once when %s', async (_what, arrange) => {
    const view = editor('now');
    arrange();
    const save = vi.spyOn(CoreApi, 'save');
    expect(await replaceTextAndSave('first')).toBe(false);
    expect(save).not.toHaveBeenCalled();
    expect(view.state.doc.toString()).toBe('now');
  });

  it('a refused save answers false and leaves the version in the editor as an edit', async () => {
    const view = editor('now');
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'conflict', deleted: false });
    expect(await replaceTextAndSave('first')).toBe(false);
    expect(view.state.doc.toString()).toBe('first');
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
  });
});
