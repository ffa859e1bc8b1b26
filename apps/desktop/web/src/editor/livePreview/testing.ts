// A readable dump of a decoration set for the live preview's tests.

import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import type { Decoration, DecorationSet } from '@codemirror/view';
import { markdownSupport } from '../markdown/language';
import {
  BulletWidget,
  CalloutTitleWidget,
  CheckboxWidget,
  InlineImageWidget,
  RuleWidget,
} from './widgets';

/** The cursor in a test text; a pair of them marks a selection (anchor first). */
export const CURSOR = '¦';

/** A parsed state of the text; "¦" marks the cursor (removed from the text). */
export function previewState(marked: string, extensions: Extension = []): { state: EditorState; focused: boolean } {
  const parts = marked.split(CURSOR);
  const cursors: number[] = [];
  let length = 0;
  for (const part of parts.slice(0, -1)) {
    length += part.length;
    cursors.push(length);
  }
  const doc = parts.join('');
  const config = { doc, extensions: [markdownSupport(), extensions] };
  const created = EditorState.create(
    cursors.length === 0 ? config : { ...config, selection: EditorSelection.single(cursors[0]!, cursors[1] ?? cursors[0]!) },
  );
  // The state keeps the tree its creation parsed within the parse's time budget (on a busy
  // machine, not the whole text); the finished parse reaches a state through a transaction.
  ensureSyntaxTree(created, created.doc.length, 5000);
  const state = created.update({}).state;
  if (syntaxTree(state).length !== state.doc.length) throw new Error('the text was not parsed to its end');
  return { state, focused: cursors.length > 0 };
}

function widgetText(decoration: Decoration): string {
  const widget = decoration.spec.widget as unknown;
  if (widget instanceof BulletWidget) return 'bullet';
  if (widget instanceof RuleWidget) return 'rule';
  if (widget instanceof CheckboxWidget) return widget.checked ? 'checkbox [x]' : 'checkbox [ ]';
  if (widget instanceof CalloutTitleWidget) return `callout title ${widget.type}`;
  if (widget instanceof InlineImageWidget) {
    const { source, alt, width, height } = widget.spec;
    return `image ${source} alt=${JSON.stringify(alt)} ${width ?? 'auto'}x${height ?? 'auto'}`;
  }
  return widget === undefined ? 'hide' : 'widget';
}

/**
 * One line per decoration: what it does and the source text it covers, in text order
 * (a line's classes first, then longer ranges before the ones they hold).
 */
export function dump(state: EditorState, set: DecorationSet): string[] {
  const out: { from: number; to: number; line: boolean; text: string }[] = [];
  set.between(0, state.doc.length, (from, to, decoration) => {
    const spec = decoration.spec as { class?: string; widget?: unknown };
    if (from === to && spec.class !== undefined) {
      out.push({ from, to, line: true, text: `line ${state.doc.lineAt(from).number}: ${spec.class}` });
    } else {
      const what = spec.class !== undefined && spec.widget === undefined ? spec.class : widgetText(decoration);
      out.push({ from, to, line: false, text: `${what} ${JSON.stringify(state.sliceDoc(from, to))}` });
    }
  });
  out.sort((a, b) => a.from - b.from || Number(b.line) - Number(a.line) || b.to - a.to);
  return out.map((entry) => entry.text);
}
