// The one extension list of every editor on the page, and the extensions of its
// three modes. The order is part of the contract: extensions of the same
// precedence see keys and pastes in list order.

import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView, keymap, placeholder } from '@codemirror/view';
import { autosavePlugin, type AutosaveOptions } from './autosave';
import { blockWidgetsExtension } from './blocks';
import { editorCompletion } from './completion';
import {
  createWikilinkFacet,
  livePreviewOptions,
  plainModeFacet,
  readingModeFacet,
  wikilinkCandidatesFacet,
  type CreateWikilink,
  type LinkOpenHandler,
  type LivePreviewOptions,
} from './facets';
import { findExtension } from './find';
import { formattingKeymap } from './keys/formatting';
import { orderedListKeymap } from './keys/orderedList';
import { verticalKeymap } from './keys/vertical';
import { linkOpening } from './links/linkOpening';
import { checkboxExtension } from './livePreview/plugin';
import { markdownSupport } from './markdown/language';
import { mathExtension } from './math';
import { attachmentInput, pasteTextHook, urlPaste, type PasteRewrite, type StoreFile } from './pasteDrop';
import { tableEnterKeymap } from './tables';
import { editorTheme } from './theme';

export interface EditorOptions {
  resolveImage?: NonNullable<LivePreviewOptions['resolveImage']>;
  /** Rewrites pasted text before it is inserted. */
  onPasteText?: PasteRewrite;
  /** Stores pasted, dropped and picked files; their links are inserted. */
  onAttachFile?: StoreFile;
  /** The placeholder shown while the document is empty. */
  emptyHint?: string;
  wikilinkCandidates?: readonly string[];
  onCreateWikilink?: CreateWikilink;
  autosave?: AutosaveOptions;
  /** Opens links by Ctrl-click, by a click in reading mode and by touch. */
  onOpenLink?: LinkOpenHandler;
  /** The hover hint of link opening; ignored without onOpenLink. */
  linkHint?: string;
}

export function editorExtensions(options: EditorOptions = {}): Extension[] {
  return [
    history(),
    verticalKeymap,
    orderedListKeymap,
    formattingKeymap,
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    markdownSupport(),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off', lang: 'ko' }),
    EditorState.tabSize.of(4),
    checkboxExtension(),
    blockWidgetsExtension(),
    mathExtension(),
    tableEnterKeymap(),
    findExtension(),
    livePreviewOptions.of(options.resolveImage ? { resolveImage: options.resolveImage } : {}),
    options.onPasteText ? pasteTextHook(options.onPasteText) : [],
    options.onAttachFile ? attachmentInput(options.onAttachFile) : [],
    options.emptyHint !== undefined ? placeholder(options.emptyHint) : [],
    urlPaste,
    editorCompletion(),
    wikilinkCandidatesFacet.of(options.wikilinkCandidates ?? []),
    createWikilinkFacet.of(options.onCreateWikilink ?? null),
    options.autosave ? autosavePlugin(options.autosave) : [],
    options.onOpenLink ? linkOpening(options.onOpenLink, options.linkHint) : [],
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
