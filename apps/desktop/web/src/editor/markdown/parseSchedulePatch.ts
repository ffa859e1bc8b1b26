// A build-time change of when @codemirror/language parses. Typing in a note of many
// megabytes showed three things:
// - the state update of every keystroke parsed for up to 20 ms toward the end of the
//   viewport when the tree did not reach it yet (after a jump into the note): a keystroke
//   now parses at most a few thousand characters past where the old tree ended, and the
//   background parse does the rest;
// - the background parse ran in 100 ms slices on timers (this web view has no idle
//   callback) while keys came; it now runs in the slices of ./parseSlices.ts, and shows
//   what each slice parsed at its end, which the next keystroke took the time to close,
//   threw away, or else took on with everything the new text brought (block widgets far
//   beyond the view among it);
// - its budget (3 s of parsing every 30 s) left the viewport of a 100 MB note unparsed
//   for minutes: the parse up to the viewport is no longer charged to it.

import type { Plugin } from 'vite';
import { dependencyPatch } from './dependencyPatch';

const FILE = /[\\/]@codemirror[\\/]language[\\/]dist[\\/]index\.c?js$/;
const SLICES = 'mirefolio:parse-slices';

/** How far past the old tree's end a state update parses toward the viewport (characters). */
export const PARSE_AHEAD_IN_UPDATE = 4000;

export function languageParsePatch(): Plugin {
  return dependencyPatch(
    'mirefolio-language-parse',
    FILE,
    [
      {
        from: '            : Math.max(tr.changes.mapPos(this.context.treeLen), newCx.viewport.to);',
        to: `            : Math.max(tr.changes.mapPos(this.context.treeLen), Math.min(newCx.viewport.to, tr.changes.mapPos(this.context.treeLen) + ${PARSE_AHEAD_IN_UPDATE}));`,
      },
      {
        from: `let requestIdle = (callback) => {
    let timeout = setTimeout(() => callback(), 500 /* Work.MaxPause */);
    return () => clearTimeout(timeout);
};
if (typeof requestIdleCallback != "undefined")
    requestIdle = (callback) => {
        let idle = -1, timeout = setTimeout(() => {
            idle = requestIdleCallback(callback, { timeout: 500 /* Work.MaxPause */ - 100 /* Work.MinPause */ });
        }, 100 /* Work.MinPause */);
        return () => idle < 0 ? clearTimeout(timeout) : cancelIdleCallback(idle);
    };
`,
        to: 'let requestIdle = requestParseSlice$mf;\n',
      },
      {
        from: `        if (this.chunkBudget <= 0)
            return; // No more budget
        let { state, viewport: { to: vpTo } } = this.view, field = state.field(Language.state);
`,
        to: `        let { state, viewport: { to: vpTo } } = this.view, field = state.field(Language.state);
        let viewportFirst = field.context.treeLen < vpTo && state.doc.length > vpTo + 1000;
        if (this.chunkBudget <= 0 && !viewportFirst)
            return; // No more budget
`,
      },
      {
        from: `        let endTime = Date.now() + Math.min(this.chunkBudget, 100 /* Work.Slice */, deadline && !isInputPending ? Math.max(25 /* Work.MinSlice */, deadline.timeRemaining() - 5) : 1e9);
        let viewportFirst = field.context.treeLen < vpTo && state.doc.length > vpTo + 1000;
`,
        to: `        let endTime = Date.now() + Math.min(viewportFirst ? 1e9 : this.chunkBudget, 100 /* Work.Slice */, deadline ? deadline.timeRemaining() : 1e9);
`,
      },
      {
        from: `        this.chunkBudget -= Date.now() - now;
        if (done || this.chunkBudget <= 0) {
            field.context.takeTree();
            this.view.dispatch({ effects: Language.setState.of(new LanguageState(field.context)) });
        }
        if (this.chunkBudget > 0 && !(done && !viewportFirst))
            this.scheduleWork();
`,
        to: `        if (!viewportFirst)
            this.chunkBudget -= Date.now() - now;
        field.context.takeTree();
        if (field.context.tree != field.tree)
            this.view.dispatch({ effects: Language.setState.of(new LanguageState(field.context)) });
        if ((this.chunkBudget > 0 || viewportFirst) && !(done && !viewportFirst))
            this.scheduleWork();
`,
      },
    ],
    `import { requestParseSlice as requestParseSlice$mf } from '${SLICES}';\n`,
    { [SLICES]: 'src/editor/markdown/parseSlices.ts' },
  );
}
