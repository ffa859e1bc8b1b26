import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { markdownReusePatch } from './src/editor/markdown/reusePatch';

export default defineConfig({
  plugins: [react(), markdownReusePatch()],
  test: {
    // The parser (and the language that imports it) go through the plugins too, so the
    // tests run the patched parser.
    server: { deps: { inline: ['@lezer/markdown', '@codemirror/lang-markdown'] } },
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    css: { include: [/katex/] },
    // A file's first test pays for importing the editor, seconds when files run side by side.
    testTimeout: 20_000,
  },
});
