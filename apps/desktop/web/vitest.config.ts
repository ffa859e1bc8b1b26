import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { languageParsePatch } from './src/editor/markdown/parseSchedulePatch';
import { markdownReusePatch } from './src/editor/markdown/reusePatch';

export default defineConfig({
  plugins: [react(), markdownReusePatch(), languageParsePatch()],
  test: {
    // The patched packages go through the plugins too, so the tests run them patched; so
    // do the packages that import them, which would otherwise load a second, unpatched copy.
    server: { deps: { inline: ['@lezer/markdown', /@codemirror\//] } },
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    css: { include: [/katex/] },
    // A file's first test pays for importing the editor, seconds when files run side by side.
    testTimeout: 20_000,
  },
});
