// Typed wrappers of the back end's commands, by area: one call per method, no
// caching or retries; failures reach the caller as the back end's error text.
export * from "./json";
export * from "./settings";
export * from "./windows";
export * from "./member";
export * from "./resources";
export * from "./projects";
export * from "./projectFiles";
export * from "./moduleState";
export * from "./media";
export { ProjectsApi } from "./projectStore";
export { resolveTaskServiceOptions, type TaskServiceOptions } from "./taskServiceOptions";
