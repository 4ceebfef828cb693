// Prompt builders and reply readers of the asset tasks.
export * from "./joins";
export * from "./sheets";
export * from "./imagePrompts";
export * from "./textPrompts";
export * from "./replies";
