// The facets through which the editor's pieces find each other.

import { Facet } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

const anyTrue = (values: readonly boolean[]): boolean => values.some(Boolean);

/** Reading mode: all Markdown source hidden, no typing. */
export const readingModeFacet = Facet.define<boolean, boolean>({ combine: anyTrue });

/** Plain mode: the text without decorations and without input aids. */
export const plainModeFacet = Facet.define<boolean, boolean>({ combine: anyTrue });

export interface LivePreviewOptions {
  /** Reveal the whole of a non-empty selection, not only its anchor. */
  revealOnSelection?: boolean;
  resolveImage?: (target: string) => Promise<string | null>;
}

// revealOnSelection only when some provider gives exactly true; the first resolveImage given.
export const livePreviewOptions = Facet.define<LivePreviewOptions, LivePreviewOptions>({
  combine: (values) => {
    const combined: LivePreviewOptions = {};
    if (values.some((value) => value.revealOnSelection === true)) combined.revealOnSelection = true;
    const resolveImage = values.find((value) => value.resolveImage !== undefined)?.resolveImage;
    if (resolveImage !== undefined) combined.resolveImage = resolveImage;
    return combined;
  },
  compare: (a, b) => a.revealOnSelection === b.revealOnSelection && a.resolveImage === b.resolveImage,
});

/** A link the editor hands on: a wikilink, a tag, a web address or a local target. */
export type LinkTarget =
  | { kind: 'wikilink'; inner: string }
  | { kind: 'tag'; tag: string }
  | { kind: 'url'; url: string }
  | { kind: 'local'; target: string };

export type LinkOpenHandler = (target: LinkTarget) => void;

/** How widgets that show links themselves open them; the first given value. */
export const linkOpenHandlerFacet = Facet.define<LinkOpenHandler | null, LinkOpenHandler | null>({
  combine: (values) => values[0] ?? null,
});

/** Note names offered by the `[[` completion: every given list, in extension order. */
export const wikilinkCandidatesFacet = Facet.define<readonly string[], readonly string[]>({
  // One list (the vault's titles) is taken as it is: no copy of 100,000 names per note opened.
  combine: (values) => (values.length === 1 ? values[0]! : values.flat()),
});

export type AttachFile = (view: EditorView, position: number) => void;

/** Lets the user pick files and inserts them at a position; the first given value. */
export const attachFileFacet = Facet.define<AttachFile, AttachFile | null>({
  combine: (values) => values[0] ?? null,
});

export type CreateWikilink = (name: string) => void;

/** Creates a note named in a `[[` link; the last given value. */
export const createWikilinkFacet = Facet.define<CreateWikilink | null, CreateWikilink | null>({
  combine: (values) => (values.length > 0 ? (values[values.length - 1] ?? null) : null),
});
