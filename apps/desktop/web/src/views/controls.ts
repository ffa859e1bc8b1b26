// Class strings that give every dialog the same buttons and drop-down lists, and the
// order in which the page sorts names.

export const secondaryButtonClass =
  'rounded-md border border-mf-border px-3 py-1 enabled:hover:bg-mf-code disabled:opacity-40';

export const primaryButtonClass =
  'rounded-md border border-mf-accent bg-mf-accent px-3 py-1 font-medium text-mf-bg enabled:hover:opacity-90 disabled:opacity-40';

/** A 32 px square button of the tool row above the open note. */
export const toolbarButtonClass =
  'flex h-8 w-8 items-center justify-center rounded-md text-mf-muted enabled:hover:bg-mf-code enabled:hover:text-mf-text disabled:opacity-35';

export const selectClass =
  'mf-select rounded-md border border-mf-border bg-mf-bg py-1 pl-2 text-mf-text hover:border-mf-muted';

const collator = new Intl.Collator('ko', { numeric: true, sensitivity: 'base' });

/** Korean collation, runs of digits by value, letter case and accents ignored. */
export function compareKorean(a: string, b: string): number {
  return collator.compare(a, b);
}
