// The editor's style table. Every colour, font and most sizes are the page's custom
// properties, so the light and dark palettes and the typography settings reach the
// editor without rules of its own and without rebuilding it.

import { EditorView } from '@codemirror/view';

const accentAt = (percent: number): string => `color-mix(in srgb, var(--mf-color-accent) ${percent}%, transparent)`;
const accentInto = (percent: number, colour: string): string =>
  `color-mix(in srgb, var(--mf-color-accent) ${percent}%, ${colour})`;
const textAt = (percent: number): string => `color-mix(in srgb, var(--mf-color-text) ${percent}%, transparent)`;
const textInto = (percent: number, colour: string): string =>
  `color-mix(in srgb, var(--mf-color-text) ${percent}%, ${colour})`;

const muted = 'var(--mf-color-text-muted)';
const border = 'var(--mf-color-border)';
const bg = 'var(--mf-color-bg)';
const codeFont = 'var(--mf-font-code)';
const uiFont = 'var(--mf-font-ui)';
const small = 'var(--mf-ui-size-small)';

const frame = {
  '&': {
    color: 'var(--mf-color-text)',
    backgroundColor: 'var(--mf-color-paper)',
    fontFamily: 'var(--mf-font-body)',
    fontSize: 'var(--mf-body-size)',
    height: '100%',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'inherit',
    lineHeight: 'var(--mf-body-line-height)',
    backgroundColor: 'var(--mf-color-paper)',
  },
  '.cm-content': {
    width: '100%',
    maxWidth: 'calc(var(--mf-body-max-width) + 2 * var(--mf-body-padding))',
    margin: '0 auto',
    padding: 'var(--mf-editor-top-padding, 56px) var(--mf-body-padding) 40vh',
    backgroundColor: 'transparent',
    caretColor: 'var(--mf-color-text)',
    wordBreak: 'var(--mf-word-break)',
    overflowWrap: 'var(--mf-overflow-wrap)',
  },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--mf-color-text)' },
  '.cm-line': { padding: '0' },
  '.cm-content ::selection': { backgroundColor: 'var(--mf-color-selection)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground': {
    backgroundColor: 'var(--mf-color-selection)',
  },
  '.cm-placeholder': { color: muted, fontStyle: 'normal' },
  '&.mf-reading .cm-placeholder, &.mf-plain .cm-placeholder': { display: 'none' },
  '.cm-tooltip': {
    fontFamily: uiFont,
    backgroundColor: bg,
    color: 'var(--mf-color-text)',
    border: `1px solid ${border}`,
    borderRadius: '8px',
    boxShadow: '0 6px 24px rgb(0 0 0 / 12%)',
    overflow: 'hidden',
  },
  '.cm-tooltip.cm-tooltip-autocomplete': { fontFamily: uiFont },
  '.cm-tooltip.cm-tooltip-autocomplete > ul': { maxHeight: '22em' },
  '.cm-tooltip.cm-tooltip-autocomplete > ul > li': { padding: '4px 12px', lineHeight: '1.6' },
  '.cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]': {
    backgroundColor: 'var(--mf-color-selection)',
    color: 'var(--mf-color-text)',
  },
  '.cm-completionDetail': { marginLeft: '1em', fontStyle: 'normal', fontFamily: codeFont, color: muted },
  '.cm-completionMatchedText': { textDecoration: 'none', fontWeight: '700' },
};

const textMarks = {
  '.mf-syntax': { color: muted },
  '.mf-h': { fontWeight: 'var(--mf-heading-weight)', lineHeight: 'var(--mf-heading-line-height)' },
  '.mf-h1': {
    fontSize: 'var(--mf-h1-size)',
    paddingTop: 'var(--mf-h1-space-before)',
    paddingBottom: 'var(--mf-h1-space-after)',
    borderBottom: `1px solid ${border}`,
  },
  '.mf-h2': {
    fontSize: 'var(--mf-h2-size)',
    paddingTop: 'var(--mf-h2-space-before)',
    paddingBottom: 'var(--mf-h2-space-after)',
    borderBottom: `1px solid ${border}`,
  },
  '.mf-h3': {
    fontSize: 'var(--mf-h3-size)',
    paddingTop: 'var(--mf-h3-space-before)',
    paddingBottom: 'var(--mf-h3-space-after)',
    borderBottom: 'none',
  },
  '.mf-h4': { fontSize: 'var(--mf-h4-size)', paddingTop: '0.55em', fontWeight: '650' },
  '.mf-h5': { fontSize: 'var(--mf-h5-size)', paddingTop: '0.45em', fontWeight: '600' },
  '.mf-h6': { fontSize: 'var(--mf-h6-size)', paddingTop: '0.4em', fontWeight: '600', color: muted },
  '.mf-strong': { fontWeight: '700' },
  '.mf-em': { fontStyle: 'italic' },
  '.mf-strike': { textDecoration: 'line-through', color: muted },
  '.mf-code': {
    fontFamily: codeFont,
    fontSize: '0.9em',
    backgroundColor: 'var(--mf-color-code-bg)',
    borderRadius: '4px',
    padding: '0.12em 0.32em',
  },
  '.mf-link, .mf-wikilink': {
    color: 'var(--mf-color-accent)',
    textDecoration: 'underline',
    textDecorationColor: accentAt(40),
    textUnderlineOffset: '0.2em',
  },
  '.mf-tag': { color: 'var(--mf-color-accent)' },
  '.mf-listmark, .mf-bullet': { color: muted },
  '.mf-highlight': { backgroundColor: 'var(--mf-color-highlight)', borderRadius: '2px', padding: '0 1px' },
  '.mf-quote': {
    borderLeft: '3px solid var(--mf-color-accent)',
    borderRadius: '0 4px 4px 0',
    padding: '0 10px 0 16px',
    backgroundColor: accentInto(5, bg),
  },
  '.mf-callout': {
    borderLeft: '3px solid var(--mf-color-callout-border)',
    padding: '0 12px 0 16px',
    backgroundColor: 'var(--mf-color-callout-bg)',
  },
  '.mf-callout-start': { borderTopRightRadius: '6px', paddingTop: '6px' },
  '.mf-callout-end': { borderBottomRightRadius: '6px', paddingBottom: '6px' },
  '.mf-callout-title': { fontWeight: '650', color: 'var(--mf-color-callout-border)' },
  '.mf-codeblock': {
    fontFamily: codeFont,
    fontSize: '0.9em',
    lineHeight: 'var(--mf-code-line-height)',
    backgroundColor: 'var(--mf-color-code-bg)',
    padding: '0 16px',
    borderLeft: `2px solid ${border}`,
  },
  '.mf-codeblock-start': { borderTopLeftRadius: '6px', borderTopRightRadius: '6px', paddingTop: '10px' },
  '.mf-codeblock-end': { borderBottomLeftRadius: '6px', borderBottomRightRadius: '6px', paddingBottom: '10px' },
  '.mf-code-language': {
    color: 'var(--mf-color-accent)',
    backgroundColor: accentInto(9, bg),
    border: `1px solid ${accentInto(22, border)}`,
    borderRadius: '4px',
    fontFamily: uiFont,
    fontSize: '0.76em',
    lineHeight: '1.5',
    padding: '1px 6px',
  },
  '.mf-hr': { display: 'inline-block', width: '100%', verticalAlign: 'middle', borderTop: `1px solid ${border}` },
  '.mf-frontmatter': { fontFamily: codeFont, fontSize: '0.85em', lineHeight: '1.6', color: muted },
  '.mf-checkbox': {
    display: 'inline-block',
    boxSizing: 'border-box',
    width: '0.95em',
    height: '0.95em',
    marginRight: '0.15em',
    verticalAlign: '-0.12em',
    border: `1.5px solid ${muted}`,
    borderRadius: '3px',
    cursor: 'pointer',
    position: 'relative',
  },
  '.mf-checkbox.mf-checked': {
    backgroundColor: 'var(--mf-color-accent)',
    borderColor: 'var(--mf-color-accent)',
  },
  '.mf-checkbox.mf-checked::after': {
    content: '""',
    position: 'absolute',
    left: '0.27em',
    top: '0.08em',
    width: '0.22em',
    height: '0.45em',
    borderRight: `2px solid ${bg}`,
    borderBottom: `2px solid ${bg}`,
    transform: 'rotate(45deg)',
  },
  '.mf-task-done': { color: muted, textDecoration: 'line-through' },
  '.mf-image': { display: 'inline-flex', maxWidth: '100%', margin: '0.35em 0', verticalAlign: 'middle' },
  '.mf-image img': { display: 'block', maxWidth: '100%', borderRadius: '4px' },
  '.mf-image-block': { display: 'flex', width: '100%', justifyContent: 'center' },
  '.mf-image-missing': {
    color: muted,
    border: `1px dashed ${border}`,
    borderRadius: '4px',
    padding: '0.3em 0.6em',
    fontSize: '0.85em',
  },
};

const highlights = {
  '.mf-find-match': { backgroundColor: 'var(--mf-color-search-match)', borderRadius: '2px' },
  '.mf-find-current': { boxShadow: '0 0 0 1.5px var(--mf-color-accent)' },
  '.mf-annotation': {
    backgroundColor: 'var(--mf-color-annotation)',
    borderBottom: '1.5px solid var(--mf-color-annotation-line)',
    cursor: 'pointer',
  },
  '.mf-annotation-active': { backgroundColor: 'var(--mf-color-annotation-active)' },
};

const math = {
  '.mf-math': { cursor: 'text' },
  '.mf-math .katex-display': { margin: '0' },
  '.mf-math-display': { display: 'inline-block', width: '100%', textAlign: 'center' },
  '.mf-math-block': { textAlign: 'center', padding: '0.4em 0', overflowX: 'auto', overflowY: 'hidden' },
  '.mf-math-pending': { fontFamily: codeFont, fontSize: '0.9em', color: muted, whiteSpace: 'pre-wrap' },
  '.mf-math-source': { fontFamily: codeFont, fontSize: '0.9em' },
  '.katex': { fontSize: '1.1em' },
  '.katex .hangul_fallback, .katex .cjk_fallback': { fontFamily: 'var(--mf-font-body)', fontSize: '0.9091em' },
};

const blocks = {
  '.mf-block': { position: 'relative', borderRadius: '6px' },
  '.mf-block-frontmatter': { paddingBottom: '1.2em' },
  '.mf-block-image': { padding: '0.35em 0' },
  '.mf-block-image img': { margin: '0' },
  '.mf-block-selected': { outline: `2px solid ${accentAt(55)}`, outlineOffset: '2px', backgroundColor: accentAt(5) },
  '.mf-block-source': { display: 'none' },
  '.mf-block-selected .mf-block-source': {
    display: 'block',
    position: 'absolute',
    top: '6px',
    right: '6px',
    fontFamily: uiFont,
    fontSize: small,
    lineHeight: '1.4',
    padding: '2px 10px',
    color: 'var(--mf-color-text)',
    backgroundColor: 'var(--mf-color-paper)',
    border: `1px solid ${border}`,
    borderRadius: '6px',
    cursor: 'pointer',
  },
  '.mf-block-selected .mf-block-source:hover': {
    borderColor: 'var(--mf-color-accent)',
    color: 'var(--mf-color-accent)',
  },
  '.mf-block-menu': {
    position: 'absolute',
    zIndex: '20',
    minWidth: '160px',
    padding: '4px',
    backgroundColor: 'var(--mf-color-paper)',
    border: `1px solid ${border}`,
    borderRadius: '8px',
    boxShadow: `0 6px 20px ${textAt(14)}`,
    fontFamily: uiFont,
    fontSize: 'var(--mf-ui-size)',
  },
  '.mf-block-menu-item': {
    display: 'flex',
    width: '100%',
    justifyContent: 'space-between',
    gap: '16px',
    padding: '6px 10px',
    background: 'none',
    border: 'none',
    borderRadius: '5px',
    cursor: 'pointer',
    textAlign: 'left',
    color: 'inherit',
    font: 'inherit',
  },
  '.mf-block-menu-item:hover, .mf-block-menu-item:focus': { backgroundColor: 'var(--mf-color-selection)' },
  '.mf-block-menu-item:disabled': { color: muted, opacity: '0.55', cursor: 'default', background: 'none' },
  '.mf-block-menu-hint': { color: muted, fontSize: small },
  '.mf-block-menu-sep': { height: '1px', backgroundColor: border, margin: '4px 6px' },
};

const frontmatterCard = {
  '.mf-frontmatter-card': {
    display: 'block',
    margin: '0',
    padding: '10px 0',
    borderTop: `1px solid ${border}`,
    borderBottom: `1px solid ${border}`,
    fontFamily: uiFont,
  },
  '.mf-prop-row': {
    display: 'grid',
    gridTemplateColumns: '9em minmax(0, 1fr)',
    alignItems: 'start',
    minHeight: '30px',
    borderRadius: '6px',
  },
  '&:not(.mf-reading) .mf-block-frontmatter .mf-prop-row': { cursor: 'pointer' },
  '&:not(.mf-reading) .mf-block-frontmatter .mf-prop-row:hover': { backgroundColor: textAt(4) },
  '.mf-prop-key': {
    display: 'flex',
    alignItems: 'center',
    gap: '7px',
    padding: '5px 8px 5px 6px',
    fontSize: small,
    lineHeight: '20px',
    color: muted,
  },
  '.mf-prop-key-text': { whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' },
  '.mf-prop-icon': {
    width: '14px',
    height: '14px',
    fill: 'none',
    stroke: 'currentColor',
    strokeWidth: '1.8',
    strokeLinecap: 'round',
    strokeLinejoin: 'round',
  },
  '.mf-prop-value': {
    padding: '4px 8px',
    wordBreak: 'break-all',
    overflowWrap: 'anywhere',
    fontSize: 'var(--mf-ui-size)',
    lineHeight: '1.55',
    color: 'var(--mf-color-text)',
  },
  '.mf-prop-chips': { display: 'flex', flexWrap: 'wrap', gap: '4px', padding: '5px 0' },
  '.mf-prop-chip': {
    padding: '1px 8px',
    fontSize: small,
    lineHeight: '1.5',
    borderRadius: '4px',
    backgroundColor: textAt(7),
  },
  '.mf-prop-tag': { color: accentInto(85, 'var(--mf-color-text)'), backgroundColor: accentAt(11) },
  '&.mf-reading .mf-prop-tag, &.mf-reading .mf-prop-link, &.mf-mod-held .mf-prop-tag, &.mf-mod-held .mf-prop-link': {
    cursor: 'pointer',
  },
  '.mf-prop-raw': { whiteSpace: 'pre-wrap', fontFamily: codeFont, fontSize: '0.82em', color: muted },
  '.mf-prop-wide': { display: 'block', padding: '0 6px' },
  '.mf-prop-empty': { padding: '5px 6px', fontSize: small, color: muted },
  '.mf-frontmatter-end': { paddingBottom: '8px' },
};

const tables = {
  '.mf-table-wrap': { overflowX: 'auto', padding: '0.45em 0' },
  '.mf-table': { borderCollapse: 'collapse', fontSize: '0.94em', lineHeight: 'var(--mf-table-line-height)' },
  '.mf-table th, .mf-table td': {
    border: `1px solid ${border}`,
    padding: '6px 12px',
    verticalAlign: 'top',
    overflowWrap: 'anywhere',
  },
  '.mf-table th': { fontWeight: '650', backgroundColor: 'var(--mf-color-code-bg)', textAlign: 'left' },
  '.mf-table tbody tr:nth-child(even)': { backgroundColor: textInto(2.5, bg) },
  '.mf-table th:empty::after, .mf-table td:empty::after': { content: '"\\200b"' },
  '.mf-table th:empty, .mf-table td:empty': { minWidth: '4em' },
  '&:not(.mf-reading) .mf-block [data-row]': { cursor: 'text' },
  '.mf-cell-editing': {
    whiteSpace: 'pre-wrap',
    wordBreak: 'break-all',
    outline: `2px solid ${accentAt(65)}`,
    outlineOffset: '-2px',
    backgroundColor: bg,
    caretColor: 'var(--mf-color-text)',
  },
  'th.mf-cell-editing:empty::after': { content: '"제목"', color: muted, fontWeight: '400' },
  '.mf-cell-picked': { backgroundColor: accentInto(16, bg) },
  '.mf-table-picker': {
    position: 'absolute',
    zIndex: '20',
    padding: '8px',
    backgroundColor: 'var(--mf-color-paper)',
    border: `1px solid ${border}`,
    borderRadius: '8px',
    boxShadow: '0 6px 20px rgb(0 0 0 / 12%)',
    fontFamily: uiFont,
  },
  '.mf-table-picker-grid': { display: 'grid', gridTemplateColumns: 'repeat(8, 16px)', gap: '3px' },
  '.mf-table-picker-cell': {
    width: '16px',
    height: '16px',
    borderRadius: '3px',
    border: `1px solid ${border}`,
    cursor: 'pointer',
  },
  '.mf-table-picker-cell.mf-on': { borderColor: accentAt(70), backgroundColor: accentAt(22) },
  '.mf-table-picker-label': { marginTop: '6px', textAlign: 'center', fontSize: small, color: muted },
};

export const editorTheme = EditorView.theme({
  ...frame,
  ...textMarks,
  ...highlights,
  ...math,
  ...blocks,
  ...frontmatterCard,
  ...tables,
});
