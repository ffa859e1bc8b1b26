// The slash menu: "/" as the first thing on a line offers block insertions, filtered
// by what is typed after it. The editor's autocompletion draws, filters and keys it.

import {
  pickedCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from '@codemirror/autocomplete';
import type { EditorView } from '@codemirror/view';
import { attachFileFacet, plainModeFacet } from '../facets';
import { slashQueryAt } from '../markdown/scanners';
import { openTablePicker } from '../tables';
import { startWikilink } from './wikilinkCompletion';

export interface SlashCommand {
  label: string;
  detail: string;
  /** The text that replaces the slash and what was typed after it. */
  insert: string;
  /** Runs instead of the insertion, with the slash's position. */
  run?: (view: EditorView, at: number) => void;
  /** Offsets into the inserted text that become the selection. */
  select?: readonly [number, number];
  /** A blank line goes above the insertion when the line above is not blank. */
  needsBlankAbove?: boolean;
  /** Offered only when the editor can attach files. */
  needsAttach?: boolean;
}

const FENCE = '```';

export const SlashCommands: readonly SlashCommand[] = [
  {
    label: '노트 링크',
    detail: '[[ ]]',
    insert: '[[]]',
    run: (view, at) => startWikilink(view, at, at, 'input.complete', true),
  },
  {
    label: '그림·파일 붙이기',
    detail: '첨부',
    insert: '',
    needsAttach: true,
    run: (view, at) => view.state.facet(attachFileFacet)?.(view, at),
  },
  { label: '목록', detail: '-', insert: '- ' },
  { label: '제목 1', detail: '#', insert: '# ' },
  { label: '제목 2', detail: '##', insert: '## ' },
  { label: '제목 3', detail: '###', insert: '### ' },
  { label: '체크박스', detail: '- [ ]', insert: '- [ ] ' },
  { label: '인용', detail: '>', insert: '> ' },
  { label: '코드블록', detail: FENCE, insert: `${FENCE}\n\n${FENCE}`, select: [4, 4] },
  { label: '표', detail: '| |', insert: '', run: (view, at) => openTablePicker(view, at) },
  { label: '구분선', detail: '---', insert: '---\n', needsBlankAbove: true },
];

interface SlashOption extends Completion {
  command: SlashCommand;
}

/** Applies a chosen entry over the range the menu was offered for (right after the slash to the cursor). */
export function applySlashCommand(view: EditorView, completion: Completion, from: number, to: number): void {
  const command = (completion as SlashOption).command;
  const at = from - 1;
  const state = view.state;
  if (command.run !== undefined) {
    view.dispatch({
      changes: { from: at, to },
      selection: { anchor: at },
      annotations: pickedCompletion.of(completion),
      userEvent: 'input.complete',
    });
    command.run(view, at);
    return;
  }
  const line = state.doc.lineAt(at);
  const needsBreak =
    command.needsBlankAbove === true && line.number > 1 && state.doc.line(line.number - 1).text.trim() !== '';
  const prefix = needsBreak ? '\n' : '';
  const start = at + prefix.length;
  const selection =
    command.select === undefined
      ? { anchor: start + command.insert.length }
      : { anchor: start + command.select[0], head: start + command.select[1] };
  view.dispatch({
    changes: { from: at, to, insert: prefix + command.insert },
    selection,
    annotations: pickedCompletion.of(completion),
    userEvent: 'input.complete',
    scrollIntoView: true,
  });
}

export function slashCompletionSource(context: CompletionContext): CompletionResult | null {
  const { state, pos } = context;
  // A read-only editor (reading mode among them) could not apply an entry.
  if (state.facet(plainModeFacet) || state.readOnly) return null;
  const line = state.doc.lineAt(pos);
  const query = slashQueryAt(state.sliceDoc(line.from, pos));
  if (query === null) return null;
  const canAttach = state.facet(attachFileFacet) !== null;
  const offered = SlashCommands.filter((command) => canAttach || command.needsAttach !== true);
  const options = offered.map<SlashOption>((command, index) => ({
    label: command.label,
    detail: command.detail,
    boost: 11 - index,
    apply: applySlashCommand,
    command,
  }));
  return { from: line.from + query.slashAt + 1, to: pos, options, validFor: /^[^\s/]*$/ };
}
