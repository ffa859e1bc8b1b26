// A build-time change of when @codemirror/language parses. Typing in a note of many
// megabytes showed three things:
// - the state update of every keystroke parsed for up to 20 ms toward the end of the
//   viewport when the tree did not reach it yet (after a jump into the note): a keystroke
//   now parses at most a few thousand characters past where the old tree ended, and the
//   background parse does the rest;
// - the background parse ran in 100 ms slices on timers (this web view has no idle
//   callback) while keys came; it now runs in the slices of ./parseSlices.ts. A parse
//   under way cannot be cut short and kept (Markdown's mixed parse tells no position
//   until it ends), and a keystroke throws it away: a slice therefore parses in steps of
//   a few thousand characters that each end, so a pause between keys keeps what it
//   parsed (one parse to the viewport of a 10 MB note never ended between the keys).
//   The tree is shown when the parse enters or passes the viewport, when it is done and
//   every 256 000 characters, not after every slice: each showing rebuilds the live
//   preview and measures the view (60-97 ms in a 100 MB note); yet the next keystroke
//   takes on whatever was held back, and the block widgets' field walks it (100 ms for
//   1.7 M characters);
// - its budget (3 s of parsing every 30 s) left the viewport of a 100 MB note unparsed
//   for minutes: the parse up to the viewport is no longer charged to it.

import type { Plugin } from 'vite';
import { dependencyPatch } from './dependencyPatch';

const FILE = /[\\/]@codemirror[\\/]language[\\/]dist[\\/]index\.c?js$/;
const SLICES = 'mirefolio:parse-slices';

/** How far past the old tree's end a state update parses toward the viewport (characters). */
export const PARSE_AHEAD_IN_UPDATE = 4000;
/** How far one step of the background parse goes (characters): each step starts over from the reused tree, a few ms at 1 M characters. */
export const PARSE_STEP = 32_000;
/** How much the background parse holds back before it shows its tree beyond the viewport (characters). */
export const SHOW_AFTER = 256_000;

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
        let done = field.context.work(() => {
            return isInputPending && isInputPending() || Date.now() > endTime;
        }, vpTo + (viewportFirst ? 0 : 100000 /* Work.MaxParseAhead */));
`,
        to: `        let endTime = Date.now() + Math.min(viewportFirst ? 1e9 : this.chunkBudget, 100 /* Work.Slice */, deadline ? deadline.timeRemaining() : 1e9);
        let { viewport: { from: vpFrom } } = this.view, cx = field.context;
        if (field.tree == cx.tree)
            this.shownLen$mf = cx.treeLen;
        let until = () => isInputPending && isInputPending() || Date.now() > endTime, goal = Math.min(state.doc.length, vpTo + (viewportFirst ? 0 : 100000 /* Work.MaxParseAhead */)), done = false;
        for (;;) {
            let step = Math.min(goal, cx.treeLen + ${PARSE_STEP});
            if (!cx.work(until, step))
                break;
            if (step >= goal) {
                done = true;
                break;
            }
            if (until())
                break;
        }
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
        cx.takeTree();
        let reached = !(this.shownLen$mf >= vpTo) && cx.treeLen > vpFrom;
        if (cx.tree != field.tree && (done || reached || this.chunkBudget <= 0 || cx.treeLen - this.shownLen$mf >= ${SHOW_AFTER})) {
            this.shownLen$mf = cx.treeLen;
            this.view.dispatch({ effects: Language.setState.of(new LanguageState(cx)) });
        }
        if ((this.chunkBudget > 0 || viewportFirst) && !(done && !viewportFirst))
            this.scheduleWork();
`,
      },
    ],
    `import { requestParseSlice as requestParseSlice$mf } from '${SLICES}';\n`,
    { [SLICES]: 'src/editor/markdown/parseSlices.ts' },
  );
}
