// Put into the page by bigvault_bench.mjs (executeScript) before the vault is opened:
// the time of each command call (request, answer headers, body read), the moment the
// explorer and the editor first show something, key → frame timings, the longest gap
// between frames while it watches, and the save state shown in the status bar.
(() => {
  if (window.__bigBench) return;
  const now = () => performance.now();
  const afterFrame = (done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(now());
      channel.port2.postMessage(null);
    });

  const probe = {
    calls: [],
    clicks: [],
    keys: [],
    marks: {},
    gaps: null,
    view: () => document.querySelector('.cm-content')?.cmTile?.root?.view ?? null,
    /** Marks `name` the first time `test` holds after a DOM change, and the frame after it. */
    when(name, test) {
      delete probe.marks[name];
      delete probe.marks[`${name}:frame`];
      const check = () => {
        if (probe.marks[name] !== undefined || !test()) return false;
        probe.marks[name] = now();
        afterFrame((t) => (probe.marks[`${name}:frame`] = t));
        return true;
      };
      if (check()) return;
      const observer = new MutationObserver(() => {
        if (check()) observer.disconnect();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    },
    callsOf(name) {
      return probe.calls.filter((call) => call.name === name);
    },
    /** Starts recording frame gaps (ms between consecutive animation frames). */
    watchFrames() {
      // long: [end, ms] of each gap over 100 ms, to find what ran in it.
      const gaps = { max: 0, over250: 0, list: [], long: [] };
      probe.gaps = gaps;
      let last = now();
      const tick = () => {
        if (probe.gaps !== gaps) return;
        const t = now();
        const gap = t - last;
        last = t;
        gaps.list.push(gap);
        if (gap > gaps.max) gaps.max = gap;
        if (gap > 250) gaps.over250 += 1;
        if (gap > 100) gaps.long.push([t, gap]);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    },
    stopFrames() {
      const gaps = probe.gaps;
      probe.gaps = null;
      return gaps === null ? null : { max: gaps.max, over250: gaps.over250, frames: gaps.list.length, long: gaps.long };
    },
    saveState: () => document.querySelector('[data-mf-save-state]')?.getAttribute('data-mf-save-state') ?? null,
    /** The listing's body read and parsed once more, as the page does: [read ms, parse ms, bytes]. */
    async listingCost() {
      const t0 = now();
      const response = await origFetch('/ipc/list_files', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
      const t1 = now();
      const body = await response.text();
      const t2 = now();
      JSON.parse(body);
      const t3 = now();
      return { answer: t1 - t0, read: t2 - t1, parse: t3 - t2, chars: body.length };
    },
  };

  // Long pieces of the page's own work, [what, start, ms]: where a second goes.
  probe.slices = [];
  const slice = (what, run) => {
    const t = now();
    try {
      return run();
    } finally {
      const ms = now() - t;
      if (ms >= 10) probe.slices.push([what, Math.round(t), Math.round(ms)]);
    }
  };
  const parse = JSON.parse;
  JSON.parse = (text, reviver) => (text.length < 100000 ? parse(text, reviver) : slice(`JSON.parse ${text.length}`, () => parse(text, reviver)));
  const stringify = JSON.stringify;
  JSON.stringify = (value, replacer, space) => slice('JSON.stringify', () => stringify(value, replacer, space));
  // Every call of these, however short: a large text goes to the core in many small slices.
  probe.totals = {};
  const total = (what, run) => {
    const t = now();
    try {
      return run();
    } finally {
      const entry = (probe.totals[what] ??= { n: 0, ms: 0 });
      entry.n += 1;
      entry.ms += now() - t;
    }
  };
  const encode = TextEncoder.prototype.encode;
  TextEncoder.prototype.encode = function (text) {
    return total('TextEncoder.encode', () => encode.call(this, text));
  };
  const encodeInto = TextEncoder.prototype.encodeInto;
  TextEncoder.prototype.encodeInto = function (text, into) {
    return total('TextEncoder.encodeInto', () => encodeInto.call(this, text, into));
  };
  const stringifyTimed = JSON.stringify;
  JSON.stringify = (value, replacer, space) => total('JSON.stringify', () => stringifyTimed(value, replacer, space));
  /** Times the editor view's state changes, updates and measure passes from now on. */
  probe.instrumentView = () => {
    const view = probe.view();
    if (view === null || view.__bigBench) return;
    view.__bigBench = true;
    for (const name of ['setState', 'update', 'measure']) {
      const original = view[name].bind(view);
      view[name] = (...rest) => slice(`view.${name}`, () => original(...rest));
    }
  };
  /**
   * Where a keystroke's time goes: every view update split into the new state (the fields,
   * the language's parse among them) and the rest, every measure pass, every run of the
   * language's state update (its parse in the transaction) and of its background parse, as
   * [what, start, ms, syntax tree length after, viewport end]. Reaches the language's
   * internals through the state's values; a note opened later needs `traceView` again.
   */
  probe.trace = [];
  probe.traceView = () => {
    const view = probe.view();
    if (view === null) return false;
    const push = (what, t, extra) => {
      if (probe.trace.length < 200000) probe.trace.push([what, t, now() - t, ...extra]);
    };
    const language = () => view.state.values.find((v) => v && v.context && 'tree' in v && typeof v.apply === 'function');
    const lang = language();
    if (!view.__bigTrace) {
      view.__bigTrace = true;
      const update = view.update.bind(view);
      view.update = (transactions) => {
        const t = now();
        transactions.forEach((tr) => tr.state);
        push('state', t, [transactions.some((tr) => tr.docChanged) ? 1 : 0]);
        const u = now();
        try {
          return update(transactions);
        } finally {
          push('update', u, []);
        }
      };
      const measure = view.measure.bind(view);
      view.measure = (...rest) => {
        const t = now();
        try {
          return measure(...rest);
        } finally {
          push('measure', t, []);
        }
      };
    }
    if (lang !== undefined) {
      const proto = Object.getPrototypeOf(lang);
      if (!proto.__bigTrace) {
        proto.__bigTrace = true;
        const apply = proto.apply;
        proto.apply = function (tr) {
          const t = now();
          const next = apply.call(this, tr);
          push('parse.apply', t, [next.context.treeLen, next.context.viewport.to]);
          return next;
        };
      }
    }
    const worker = view.plugins.find((p) => p.value && 'chunkBudget' in p.value)?.value;
    if (worker !== undefined && !worker.__bigTrace) {
      worker.__bigTrace = true;
      const work = worker.work;
      worker.work = (deadline) => {
        const t = now();
        try {
          return work(deadline);
        } finally {
          const cx = language()?.context;
          push('parse.background', t, [cx?.treeLen ?? null, view.viewport.to]);
        }
      };
    }
    return true;
  };
  // Tasks the page's thread ran for 50 ms or more, where WebKit reports them.
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.slices.push(['longtask', Math.round(entry.startTime), Math.round(entry.duration)]);
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // not reported by this WebKit
  }

  const origFetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const text = String(url);
    if (!text.startsWith('/ipc/')) return origFetch(url, init);
    const call = { name: decodeURIComponent(text.slice(5)), start: now(), headers: null, end: null, ok: null };
    probe.calls.push(call);
    if (probe.calls.length > 20000) probe.calls.splice(0, 10000);
    return origFetch(url, init).then(
      (response) => {
        call.headers = now();
        call.ok = response.ok;
        for (const how of ['text', 'json', 'arrayBuffer']) {
          const read = response[how].bind(response);
          response[how] = () =>
            read().then((body) => {
              call.end = now();
              return body;
            });
        }
        return response;
      },
      (error) => {
        call.end = now();
        call.ok = false;
        throw error;
      },
    );
  };

  document.addEventListener('click', () => probe.clicks.push(now()), true);
  window.addEventListener(
    'keydown',
    (event) => {
      if (!probe.recordKeys) return;
      // timeStamp: when the platform made the event, so a key that waited behind other work shows it.
      const key = { at: now(), frame: null, into: event.target instanceof HTMLTextAreaElement ? 'textarea' : 'editor', stamp: event.timeStamp };
      probe.keys.push(key);
      afterFrame((t) => (key.frame = t - key.at));
    },
    true,
  );
  window.__bigBench = probe;
})();
