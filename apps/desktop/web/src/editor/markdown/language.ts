// The editor's Markdown language: CommonMark with GFM (tables, task lists,
// strikethrough, autolinks), subscript, superscript and emoji, plus KoreanEmphasis.
// Enter and Backspace on list and quote markup come with it at high precedence.

import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import type { Extension } from '@codemirror/state';
import { koreanEmphasisExtension } from './koreanEmphasis';

export function markdownSupport(): Extension {
  return markdown({ base: markdownLanguage, extensions: [koreanEmphasisExtension] });
}
