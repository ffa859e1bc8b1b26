import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorText, setActiveEditor } from './editorBridge';

afterEach(() => setActiveEditor(null));

describe('the active editor’s text', () => {
  it('joins a document once, a new document afresh, and nothing without an editor', () => {
    const first = { toString: vi.fn(() => 'one') };
    const editor = { state: { doc: first as { toString(): string } }, composing: false };
    setActiveEditor(editor);
    expect([editorText(), editorText()]).toEqual(['one', 'one']);
    expect(first.toString).toHaveBeenCalledTimes(1);
    editor.state.doc = { toString: () => 'two' };
    expect(editorText()).toBe('two');
    setActiveEditor(null);
    expect(editorText()).toBeNull();
    // Another editor showing the same document object still reads it afresh.
    setActiveEditor({ state: { doc: first }, composing: false });
    expect(editorText()).toBe('one');
    expect(first.toString).toHaveBeenCalledTimes(2);
  });
});
