import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

// UKIJ Ekran comes from Debian's fonts-ukij-uyghur; the style sheet refers to it through this
// alias so the build copies it into the assets with a content hash like every other file.
const UKIJ_DIR = process.env.ORVIK_UKIJ_DIR ?? '/usr/share/fonts/truetype/fonts-ukij-uyghur';

export default defineConfig({
  plugins: [preact({ devtoolsInProd: false, prefreshEnabled: false })],
  resolve: { alias: { '@ukij': UKIJ_DIR } },
  base: '/',
  // The maker's addresses shown in About come from the build's environment (see aboutAddresses).
  envPrefix: ['VITE_', 'ORVIK_ABOUT_'],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // Every file is its own table entry in the executable: no inlined fonts, one style sheet.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    target: 'es2022',
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        // The single style sheet is named after the page, like the script.
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'test/unit/**/*.test.{ts,tsx}'],
  },
});
