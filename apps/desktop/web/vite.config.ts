import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { languageParsePatch } from './src/editor/markdown/parseSchedulePatch';
import { markdownReusePatch } from './src/editor/markdown/reusePatch';
import { fontUnicodeRanges } from './src/styles/fontRanges';

// The shell embeds dist/ and serves it from app://localhost/. A debug build of the
// program takes the page's files from the development server instead (npm run dev),
// still as app://localhost/, so hot reload's socket must name the server itself; its
// address is the one the development policy allows.
export default defineConfig({
  plugins: [react(), tailwindcss(), markdownReusePatch(), languageParsePatch()],
  // Pre-bundled dependencies skip the plugins; the patched packages must not be among them.
  optimizeDeps: { exclude: ['@lezer/markdown', '@codemirror/language'] },
  // Pretendard's nine weights each claim every character without a range (see fontRanges.ts);
  // D2Coding's two would cost 60 kB of style sheet for hanja runs to spare at most one file.
  css: { postcss: { plugins: [fontUnicodeRanges(['Pretendard'])] } },
  server: {
    host: '127.0.0.1',
    port: 5174,
    strictPort: true,
    hmr: { protocol: 'ws', host: '127.0.0.1', port: 5174, clientPort: 5174 },
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The web view supports module preloading itself.
    modulePreload: { polyfill: false },
  },
});
