export { invoke, isHosted, currentWindowLabel, BRIDGE_MISSING_TEXT } from "./bridge";
export type { InvokeArgs, LumetraBridge } from "./bridge";
export { listen, once, emit, emitTo } from "./event";
export type { HostEvent, EventCallback, UnlistenFn } from "./event";
export { WebviewWindow, getCurrentWindow, getAllWindowLabels, CLOSE_REQUESTED_EVENT, DRAG_DROP_EVENT } from "./window";
export type { WindowOptions, LogicalSize, Monitor, CloseRequestedEvent, DragDropEvent } from "./window";
export * as dialog from "./dialog";
export { convertFileSrc, convertMediaSrc, mediaSrcOf, getName, getVersion, exit, relaunch, openUrl, revealItemInDir } from "./app";
export * as updater from "./updater";
