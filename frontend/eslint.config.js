// Lint rules of the front end, with the import boundaries between its layers:
// a feature imports only the shared layer (lib/, host/, i18n/) and itself;
// app/ may import features; nothing imports app/ but its own files and tests.
import js from "@eslint/js";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import importX from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const FEATURES = ["workspace", "script", "cover", "assets", "generation", "storyboard", "clips", "merge", "redraw", "classic", "shell"];
const SHARED = ["lib", "host", "i18n"];

function featureZones() {
  const zones = [];
  for (const feature of FEATURES) {
    for (const other of FEATURES.filter((f) => f !== feature)) {
      zones.push({ target: `./src/${feature}`, from: `./src/${other}`, message: `${feature}/ may import only lib/, host/, i18n/ and itself.` });
    }
    zones.push({ target: `./src/${feature}`, from: "./src/app", message: "Features never import app/." });
  }
  for (const shared of SHARED) {
    zones.push({
      target: `./src/${shared}`,
      from: ["./src/app", ...FEATURES.map((f) => `./src/${f}`)],
      message: "The shared layer never imports app/ or a feature.",
    });
  }
  return zones;
}

// Tailwind's space-* and divide-* utilities select children by `:not(:last-child)` alone; in the
// web view such a rule makes every node inserted anywhere restyle the whole page (16-30 ms).
const SPACE_RULES = ["Literal", "TemplateElement"].map((node) => ({
  selector: `${node}[${node === "Literal" ? "value" : "value.raw"}=/(^|[\\s:"'])(space|divide)-[xy]/]`,
  message: "Use flex or grid with gap (or per-item borders with first:) instead of space-x/y and divide-x/y.",
}));

// package.json's sideEffects lets the build drop modules whose exports go unused; a module imported
// only for its effect must match that list, or the production build loses it.
const EFFECT_IMPORT_RULE = {
  selector: "ImportDeclaration[specifiers.length=0][source.value!=/(^|\\/)i18n$|\\.css$|\\/sectionComponents$|^@testing-library\\//]",
  message: "A module imported only for its effect must be listed under sideEffects in package.json (and here).",
};
const SYNTAX_RULES = [...SPACE_RULES, EFFECT_IMPORT_RULE];

// Shared project files written only on their per-file chain, by file name and by the constants
// that hold their paths.
const SHARED_FILES = ["step1_out.json", "sets.json", "props.json"];
const SHARED_FILE_NAMES = ["PROJECT_ASSET_PATHS", "SOURCE_ASSET_PATHS", "STEP1", "STEP1_FILE", "CHARACTERS_FILE", "CHARACTERS_PATH", "SETS_FILE", "PROPS_FILE"];

// The video-group files and the clip revision references and prompts files: written only inside a
// change on their chain (onProjectFileChain / updateProjectTextFile), by name and by path helper.
const CHAINED_FILES = ["video_group(_prompt)?_part\\d+\\.json", "video_group_confirmation\\.json", "scene_group_supplement_(references|prompts)\\.json"];
const CHAINED_FILE_NAMES = ["videoGroupFileName", "videoGroupPromptFileName", "videoGroupPromptName", "promptFilePath", "CONFIRMATION_FILE", "CONFIRMATION_PATH"];

function sharedFileWriteRules() {
  const escaped = SHARED_FILES.map((name) => name.replace(/[.]/g, "\\.")).join("|");
  const call = ["callee.property.name", "callee.name"].map((callee) => `CallExpression[${callee}=/^write(ProjectTextFile|ProjectJson|JsonFile|AssetListFile|AssetPayloads)$/]`);
  const message = "Write the asset list files through updateAssetPayloads / updateAssetListFile (the per-file chain), never directly.";
  const lists = call.flatMap((c) => [
    { selector: `${c} Literal[value=/(^|\\/)(${escaped})$/]`, message },
    { selector: `${c} TemplateElement[value.raw=/(^|\\/)(${escaped})$/]`, message },
    { selector: `${c} Identifier[name=/^(${SHARED_FILE_NAMES.join("|")})$/]`, message },
  ]);
  const chained = CHAINED_FILES.join("|");
  const outside = call.map((c) => `${c}:not(CallExpression[callee.name=/^(onProjectFileChain|updateProjectTextFile)$/] CallExpression)`);
  const groupMessage = "Write the video-group and clip revision files inside onProjectFileChain / updateProjectTextFile (the per-file chain), never directly.";
  const groups = outside.flatMap((c) => [
    { selector: `${c} Literal[value=/(^|\\/)(${chained})$/]`, message: groupMessage },
    { selector: `${c} TemplateElement[value.raw=/(^|\\/)(${chained})$/]`, message: groupMessage },
    { selector: `${c} Identifier[name=/^(${CHAINED_FILE_NAMES.join("|")})$/]`, message: groupMessage },
  ]);
  return [...lists, ...groups];
}

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "src/generated/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "./tsconfig.app.json" })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
      "import-x/no-restricted-paths": ["error", { zones: featureZones() }],
      // A fallback assigned before a try that may overwrite it reads clearer than the rule's form.
      "no-useless-assignment": "off",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
      "no-restricted-syntax": ["error", ...SYNTAX_RULES],
    },
  },
  {
    // The asset list files are shared by every writer of the window: each change goes through the
    // per-file chain (updateAssetPayloads / updateAssetListFile, or updateProjectTextFile), which
    // rereads before it writes. A write call naming one of these files is refused elsewhere. To cover
    // another shared file, add its name to SHARED_FILES and its path constants to SHARED_FILE_NAMES.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/lib/storyboard/fileChain.ts", "src/lib/assets/listFiles.ts", "src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: { "no-restricted-syntax": ["error", ...SYNTAX_RULES, ...sharedFileWriteRules()] },
  },
  {
    // Tests render whole windows, so they may import app/.
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    rules: {
      "import-x/no-restricted-paths": [
        "error",
        { zones: featureZones().filter((zone) => zone.from !== "./src/app" && !(Array.isArray(zone.from) && zone.from.includes("./src/app"))) },
      ],
    },
  },
  {
    files: ["*.{js,ts}", "scripts/**/*.mjs"],
    languageOptions: { globals: { ...globals.node } },
  },
);
