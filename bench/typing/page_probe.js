// Injected into the page by typing_bench.mjs (executeScript): the bare textarea, the
// per-key timings and the editor view. Reaches the view as EditorView.findFromDOM does.
(() => {
  if (window.__typingBench) return;
  const now = () => performance.now();
  const afterFrame = (done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(now());
      channel.port2.postMessage(null);
    });
  const view = () => document.querySelector('.cm-content').cmTile.root.view;

  const probe = {
    keys: [],
    view,
    install() {
      if (!document.getElementById('bench-textarea')) {
        const area = document.createElement('textarea');
        area.id = 'bench-textarea';
        area.spellcheck = false;
        area.style.cssText = 'position:fixed;right:8px;bottom:40px;width:360px;height:120px;z-index:9999;font:14px sans-serif';
        document.body.append(area);
        window.addEventListener(
          'keydown',
          (event) => {
            if (!globalThis.__mirefolioTimings) return;
            const key = { at: now(), key: event.key, into: event.target === area ? 'textarea' : 'editor', frame: null };
            probe.keys.push(key);
            afterFrame((t) => (key.frame = t));
          },
          true,
        );
      }
    },
    /** The editor's cursor at a place; the textarea starts empty (the browser's floor). */
    prepare(pos) {
      document.getElementById('bench-textarea').value = '';
      view().dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    },
    /**
     * Time spent per phase of the editor while keys arrive (ms, summed): the new state
     * (its fields, the language's incremental parse among them), the view's update
     * (plugins, the live preview among them, and the DOM), the measure pass, and the
     * input handling around them (reading the DOM change).
     */
    instrument() {
      const v = view();
      const phases = { state: 0, preview: 0, update: 0, measure: 0, input: 0 };
      const timed = (phase, run) => {
        const t = now();
        try {
          return run();
        } finally {
          phases[phase] += now() - t;
        }
      };
      const update = v.update.bind(v);
      v.update = (transactions) => {
        timed('state', () => transactions.forEach((tr) => tr.state));
        return timed('update', () => update(transactions));
      };
      const measure = v.measure.bind(v);
      v.measure = (...args) => timed('measure', () => measure(...args));
      const flush = v.observer.flush.bind(v.observer);
      v.observer.flush = (...args) => {
        const before = phases.state + phases.update;
        const t = now();
        try {
          return flush(...args);
        } finally {
          phases.input += now() - t - (phases.state + phases.update - before);
        }
      };
      probe.phases = phases;
    },
    /** The language's state: how far the syntax tree reaches. */
    treeLength() {
      const language = view().state.values.find((value) => value && value.context && value.tree);
      return { tree: language ? language.tree.length : null, doc: view().state.doc.length };
    },
    /** Mean ms of `fn` over `n` calls (the clock ticks in whole milliseconds). */
    mean(fn, n) {
      const t = now();
      for (let i = 0; i < n; i += 1) fn(i);
      return (now() - t) / n;
    },
    /** The live preview's own computation, rebuilt in place `n` times. */
    previewBuild(n) {
      const instance = view().plugins.find((p) => p.value && typeof p.value.build === 'function' && 'stale' in p.value);
      return probe.mean(() => instance.value.build(), n);
    },
    focus(which) {
      if (which === 'textarea') document.getElementById('bench-textarea').focus();
      else view().focus();
    },
    start() {
      probe.keys = [];
      if (probe.phases) for (const phase of Object.keys(probe.phases)) probe.phases[phase] = 0;
      globalThis.__mirefolioTimings = { previewBuilds: [], updateEnds: [], blockFields: [], mathFields: [] };
    },
    stop() {
      const timings = globalThis.__mirefolioTimings;
      globalThis.__mirefolioTimings = undefined;
      const keys = probe.keys.map((key, i) => {
        // The editor's last update before the frame that shows the key.
        const until = Math.min(key.frame ?? Infinity, probe.keys[i + 1]?.at ?? Infinity);
        const ends = key.into === 'editor' ? timings.updateEnds.filter((t) => t >= key.at && t <= until) : [];
        const end = ends.at(-1);
        return { into: key.into, own: end === undefined ? null : end - key.at, frame: key.frame === null ? null : key.frame - key.at };
      });
      const sum = (list) => list.reduce((a, b) => a + b, 0);
      const phases = {
        ...probe.phases,
        preview: sum(timings.previewBuilds),
        blockField: sum(timings.blockFields),
        mathField: sum(timings.mathFields),
      };
      return { keys, previewBuilds: timings.previewBuilds, blockFields: timings.blockFields, mathFields: timings.mathFields, phases };
    },
    /**
     * The state update alone (the language's incremental parse, the block widgets' and the
     * display-math fields among it) for a one-character insertion, mean ms; and the two
     * fields' own share of it.
     */
    stateUpdate(pos, count) {
      let state = view().state;
      const before = globalThis.__mirefolioTimings;
      const fields = { previewBuilds: [], updateEnds: [], blockFields: [], mathFields: [] };
      globalThis.__mirefolioTimings = fields;
      const total = probe.mean((i) => {
        state = state.update({ changes: { from: pos + i, insert: '가' } }).state;
      }, count);
      globalThis.__mirefolioTimings = before;
      const mean = (list) => (list.length === 0 ? 0 : list.reduce((a, b) => a + b, 0) / count);
      return { total, blockField: mean(fields.blockFields), mathField: mean(fields.mathFields) };
    },
  };
  window.__typingBench = probe;
  probe.install();
})();
