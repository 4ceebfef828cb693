import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** A native file or folder chooser: a path, a list of paths, or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

function messageDialog(message: string, options: MessageDialogOptions): Promise<boolean> {
  const args: Record<string, unknown> = { message };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.okLabel !== undefined) args.okLabel = options.okLabel;
  if (options.cancelLabel !== undefined) args.cancelLabel = options.cancelLabel;
  return invoke<boolean>("plugin:dialog|message", args).then((answer) => answer === true);
}

type MessageArg = string | MessageDialogOptions | undefined;

function normalise(options: MessageArg): MessageDialogOptions {
  return typeof options === "string" ? { title: options } : { ...(options ?? {}) };
}

/** A message box with one button. */
export async function message(text: string, options?: MessageArg): Promise<void> {
  const { cancelLabel: _ignored, ...rest } = normalise(options);
  await messageDialog(text, rest);
}

/** A Yes/No question; true for Yes. */
export function ask(text: string, options?: MessageArg): Promise<boolean> {
  const o = normalise(options);
  return messageDialog(text, { ...o, okLabel: o.okLabel ?? "Yes", cancelLabel: o.cancelLabel ?? "No" });
}

/** An Ok/Cancel question; true for Ok. */
export function confirm(text: string, options?: MessageArg): Promise<boolean> {
  const o = normalise(options);
  return messageDialog(text, { ...o, okLabel: o.okLabel ?? "Ok", cancelLabel: o.cancelLabel ?? "Cancel" });
}
