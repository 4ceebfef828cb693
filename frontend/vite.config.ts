import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { supportQrPlugin } from "./build/supportQr";
import { generateVersionModule } from "./scripts/generate-version.mjs";

// Tests and the dev server import the generated version module too.
generateVersionModule();

// Every window loads the same page from app://localhost/ (and, in development,
// from the dev server), so asset URLs stay relative to the page.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss(), supportQrPlugin()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  server: {
    port: 4000,
    strictPort: true,
    host: "localhost",
    // The benchmarks in ../bench are loaded through this server too.
    fs: { allow: [".", "../bench"] },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The host's content security policy forbids inline scripts.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "build/**/*.test.ts"],
    // Front-end benchmarks live with the others in bench/ at the top of the repository.
    benchmark: { include: ["../bench/**/*.bench.ts"] },
    // Whole-window tests wait up to 5 s for lazily loaded views; leave them room on a busy machine.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
