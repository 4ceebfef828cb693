// Identification and AI add of the asset library: what the section and its dialogs use.
export * from "./identify";
export * from "./scriptText";
export * from "./redrawAssets";
export { ti as identifyText } from "./texts";
