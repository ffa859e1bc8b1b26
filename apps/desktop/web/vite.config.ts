import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fontUnicodeRanges } from './src/styles/fontRanges';

// The shell embeds dist/ and serves it from app://localhost/; the development
// server's port is the one the development policy allows.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Pretendard's nine weights each claim every character without a range (see fontRanges.ts);
  // D2Coding's two would cost 60 kB of style sheet for hanja runs to spare at most one file.
  css: { postcss: { plugins: [fontUnicodeRanges(['Pretendard'])] } },
  server: { port: 5174, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The web view supports module preloading itself.
    modulePreload: { polyfill: false },
  },
});
