// The page starts in the real program under its content security policy, and its
// command bridge and log reach the core.

import { e2e, type LogEntry } from './harness';

const inWindowMain = (entry: LogEntry) => entry.detail.endsWith(' window=main');

describe('start-up and the command bridge', () => {
  e2e('the page loads under the policy and refuses an inline script', async (app) => {
    const page = (await app.driver.executeScript(`return {
      title: document.title,
      lang: document.documentElement.lang,
      origin: location.origin,
      scripts: [...document.scripts].map((s) => s.src),
      sheets: document.styleSheets.length,
    }`)) as { title: string; lang: string; origin: string; scripts: string[]; sheets: number };
    expect(page.title).toBe('orvane');
    expect(page.lang).toBe('ko');
    expect(page.origin).toBe('app://localhost');
    expect(page.scripts).toHaveLength(1);
    expect(page.scripts[0]).toMatch(/^app:\/\/localhost\/assets\/index-[\w-]{8}\.js$/);
    expect(page.sheets).toBeGreaterThanOrEqual(1);

    // Start-up reported itself through log_event.
    // The first frame comes once the window shows: the shell shows it after 5 s at the latest.
    const start = await app.waitForLog((e) => e.event === 'ui_start' && inWindowMain(e), 20_000);
    expect(start.level).toBe('INFO');
    expect(start.detail).toMatch(
      /^nav_start=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z html=(\d+|\?)ms script=\d+ms dcl=(\d+|\?)ms first_frame=\d+ms resources=\d+ slow=\[.*\] window=main$/,
    );

    const ran = await app.driver.executeScript(`
      const script = document.createElement('script');
      script.textContent = 'window.__mfInlineRan = true';
      document.head.append(script);
      return window.__mfInlineRan === true;`);
    expect(ran).toBe(false);
    const blocked = await app.waitForLog((e) => e.event === 'csp_blocked' && e.detail.includes(' inline '));
    expect(blocked.level).toBe('WARN');
    expect(blocked.detail).toMatch(/^script-src(-elem)? inline .*:\d+ window=main$/);
  });

  e2e('inline styles work and a frame is refused', async (app) => {
    const styled = (await app.driver.executeScript(`
      const style = document.createElement('style');
      style.textContent = '#mf-e2e-probe { width: 123px }';
      document.head.append(style);
      const probe = document.createElement('div');
      probe.id = 'mf-e2e-probe';
      probe.setAttribute('style', 'height: 45px');
      document.body.append(probe);
      const box = probe.getBoundingClientRect();
      return [box.width, box.height];`)) as number[];
    expect(styled).toEqual([123, 45]);

    await app.driver.executeScript(`
      const frame = document.createElement('iframe');
      frame.src = 'app://localhost/index.html';
      document.body.append(frame);`);
    const blocked = await app.waitForLog((e) => e.event === 'csp_blocked' && e.detail.startsWith('frame-src '));
    expect(blocked.detail).toMatch(/ window=main$/);
  });

  e2e('log_event lands in the day\'s log file with the window', async (app) => {
    const answer = await app.post(
      '/ipc/log_event',
      JSON.stringify({ level: 'warn', event: 'e2e_probe', detail: '한글 detail\twith tab' }),
    );
    expect(answer).toEqual({ status: 200, contentType: 'application/json; charset=utf-8', text: 'null' });
    const entry = await app.waitForLog((e) => e.event === 'e2e_probe');
    expect(entry).toMatchObject({ level: 'WARN', detail: '한글 detail with tab window=main' });
    expect(entry.time).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  e2e('an unknown command answers its name in the error text', async (app) => {
    const answer = await app.post('/ipc/Save', '{}');
    expect(answer).toEqual({
      status: 400,
      contentType: 'text/plain; charset=utf-8',
      text: 'Command Save not found',
    });
  });
});
