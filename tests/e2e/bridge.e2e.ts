// The command bridge of the real program with bodies as large as the page sends: a file copied in
// arrives whole, and other calls are answered while it is on its way.

import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e } from './harness';

const BIG = 40 * 1024 * 1024;

// The same bytes on both sides: a pattern that no short repetition hides.
function pattern(size: number): Buffer {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 131 + (i >> 12)) & 255;
  return bytes;
}

describe('the command bridge with large bodies', () => {
  e2e('a large copy_in arrives whole while other calls are answered', async (app) => {
    const opened = await app.post('/ipc/open_vault', JSON.stringify({ root: app.vault }));
    expect(opened.status).toBe(200);

    const answers = (await app.driver.executeAsyncScript(
      `const [size, done] = arguments;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i += 1) bytes[i] = (i * 131 + (i >> 12)) & 255;
       const post = (name, body, headers) =>
         fetch('/ipc/' + name, { method: 'POST', headers, body }).then(async (r) => ({ status: r.status, text: await r.text() }));
       const copy = post('copy_in', bytes, {
         'content-type': 'application/octet-stream',
         'x-miref-args': encodeURIComponent(JSON.stringify({ dir: '', name: '큰 파일.bin' })),
       });
       const others = [];
       for (let i = 0; i < 5; i += 1) {
         others.push(post('vault_folder_missing', JSON.stringify({ root: '/nowhere/' + i }), { 'content-type': 'application/json' }));
       }
       Promise.all([copy, ...others]).then(done, (e) => done([{ status: -1, text: String(e) }]));`,
      BIG,
    )) as { status: number; text: string }[];

    expect(answers[0]).toEqual({ status: 200, text: JSON.stringify('큰 파일.bin') });
    for (const other of answers.slice(1)) expect(other).toEqual({ status: 200, text: 'true' });
    const copied = fs.readFileSync(path.join(app.vault, '큰 파일.bin'));
    expect(copied.length).toBe(BIG);
    expect(copied.equals(pattern(BIG))).toBe(true);
  });
});
