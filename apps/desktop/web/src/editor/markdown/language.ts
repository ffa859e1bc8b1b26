// The editor's Markdown language: CommonMark with GFM (tables, task lists,
// strikethrough, autolinks), subscript, superscript and emoji, plus KoreanEmphasis.
// Enter and Backspace on list and quote markup come with it at high precedence.

import { forceParsing, LanguageSupport } from '@codemirror/language';
import { deleteMarkupBackward, insertNewlineContinueMarkup, markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { Prec } from '@codemirror/state';
import { keymap, type Command } from '@codemirror/view';
import { koreanEmphasisExtension } from './koreanEmphasis';

const PARSE_MS = 200;

// These commands read the markup from the syntax tree. The parse that follows each edit has a
// time budget; on a busy machine it stops short, and Enter or Backspace pressed before the
// background parse catches up would act as plain keys or leave the items after the cursor
// unnumbered. The tree is brought through the cursors' lines and the visible text first.
const withTreeAtCursors =
  (command: Command): Command =>
  (view) => {
    const { ranges } = view.state.selection;
    const cursorLines = view.state.doc.lineAt(ranges[ranges.length - 1]!.to).to;
    forceParsing(view, Math.max(cursorLines, view.viewport.to), PARSE_MS);
    return command(view);
  };

export function markdownSupport(): LanguageSupport {
  const support = markdown({ base: markdownLanguage, extensions: [koreanEmphasisExtension], addKeymap: false });
  return new LanguageSupport(support.language, [
    support.support,
    Prec.high(
      keymap.of([
        { key: 'Enter', run: withTreeAtCursors(insertNewlineContinueMarkup) },
        { key: 'Backspace', run: withTreeAtCursors(deleteMarkupBackward) },
      ]),
    ),
  ]);
}
