// The one extension list of every editor on the page, and the extensions of its
// three modes. The order is part of the contract: extensions of the same
// precedence see keys and pastes in list order.

import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView, keymap, placeholder } from '@codemirror/view';
import { autosavePlugin, type AutosaveOptions } from './autosave';
import {
  createWikilinkFacet,
  livePreviewOptions,
  plainModeFacet,
  readingModeFacet,
  wikilinkCandidatesFacet,
  type CreateWikilink,
  type LivePreviewOptions,
} from './facets';
import { findExtension } from './find';
import { editorTheme } from './theme';

export interface EditorOptions {
  resolveImage?: NonNullable<LivePreviewOptions['resolveImage']>;
  /** The placeholder shown while the document is empty. */
  emptyHint?: string;
  wikilinkCandidates?: readonly string[];
  onCreateWikilink?: CreateWikilink;
  autosave?: AutosaveOptions;
}

export function editorExtensions(options: EditorOptions = {}): Extension[] {
  return [
    history(),
    // ArrowUp/ArrowDown, ordered-list Tab and the formatting keys stand here, at high precedence.
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    // markdownLanguage is CommonMark with GFM, subscript, superscript and emoji; the
    // language's keymap (Enter and Backspace on list and quote markup) comes at high precedence.
    markdown({ base: markdownLanguage }),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off', lang: 'ko' }),
    EditorState.tabSize.of(4),
    // The live preview, block widgets, display math and table keys take their places here.
    findExtension(),
    livePreviewOptions.of(options.resolveImage ? { resolveImage: options.resolveImage } : {}),
    // The paste hook and file paste and drop come here.
    options.emptyHint !== undefined ? placeholder(options.emptyHint) : [],
    // The web-address paste over a selection and the completion sources come here.
    wikilinkCandidatesFacet.of(options.wikilinkCandidates ?? []),
    createWikilinkFacet.of(options.onCreateWikilink ?? null),
    options.autosave ? autosavePlugin(options.autosave) : [],
    // Link opening comes here.
    editorTheme,
  ];
}

/** What one editor mode adds; any other text than "reading" and "plain" adds nothing. */
export function modeExtensions(mode: string): Extension {
  switch (mode) {
    case 'reading':
      return [
        readingModeFacet.of(true),
        EditorView.editable.of(false),
        EditorState.readOnly.of(true),
        EditorView.editorAttributes.of({ class: 'mf-reading' }),
      ];
    case 'plain':
      return [plainModeFacet.of(true), EditorView.editorAttributes.of({ class: 'mf-plain' })];
    default:
      return [];
  }
}
