import { expect, it, vi } from 'vitest';

const started = vi.hoisted(() => [] as string[]);

vi.mock('./app/log', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./app/log')>()),
  installErrorReporting: () => {
    started.push('error reporting');
    return () => undefined;
  },
}));
vi.mock('./app/preferences', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./app/preferences')>()),
  watchTheme: () => {
    started.push('theme');
    return () => undefined;
  },
}));

it('installs error reporting before anything can fail applying the theme', async () => {
  vi.stubGlobal('fetch', vi.fn(async () => new Response('null')));
  await import('./main');
  expect(started).toEqual(['error reporting', 'theme']);
  vi.unstubAllGlobals();
  // Importing the whole page takes seconds when the suite runs its files side by side.
}, 60_000);
