// The project-file store: text files, JSON files and module state of a project,
// cached per file. A write updates the cache of every subscriber in this window
// and tells the other windows of the same project through one event.
import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useCallback, useMemo } from "react";
import { currentWindowLabel, emit } from "@/host";
import { moduleStateApi } from "../api/moduleState";
import { projectFilesApi } from "../api/projectFiles";
import { errorText } from "../errors";
import { frontendLogger } from "../logger";
import { normalizePath } from "../paths";
import { FILE_QUERY_DEFAULTS } from "./defaults";
import { projectFileKeys } from "./keys";
import { useHostEvent } from "./useHostEvent";

export const PROJECT_FILE_CHANGED_EVENT = "project-file-changed";

export interface ProjectFileChange {
  projectId: string;
  kind: "text" | "module-state";
  /** The normalized relative path, or the module key. */
  key: string;
  /** The label of the window that wrote. */
  origin: string;
}

function announce(change: Omit<ProjectFileChange, "origin">): void {
  const payload: ProjectFileChange = { ...change, origin: currentWindowLabel() };
  void emit(PROJECT_FILE_CHANGED_EVENT, payload).catch((error) =>
    frontendLogger.warn("[project-files] cannot announce a change", { ...change, error: errorText(error) }),
  );
}

/** Refetches `queryKey` when another window reports a write of the same file. */
function useChangesFromOtherWindows(change: Omit<ProjectFileChange, "origin"> | null, queryKey: QueryKey): void {
  const queryClient = useQueryClient();
  useHostEvent<Partial<ProjectFileChange>>(change ? PROJECT_FILE_CHANGED_EVENT : null, ({ payload }) => {
    if (!change || !payload || payload.origin === currentWindowLabel()) return;
    if (payload.projectId !== change.projectId || payload.kind !== change.kind || payload.key !== change.key) return;
    void queryClient.invalidateQueries({ queryKey, exact: true });
  });
}

export interface FileStoreResult<T, W = T> {
  data: T | undefined;
  error: unknown;
  isLoading: boolean;
  isSaving: boolean;
  /** Writes the value; the cache holds it once the back end has stored it. */
  write(value: W): Promise<void>;
}

/** A project's text file; null ids or paths read nothing. */
export function useProjectTextFile(projectId: string | null | undefined, relativePath: string | null | undefined): FileStoreResult<string> {
  const path = relativePath ? normalizePath(relativePath) : "";
  const enabled = !!projectId && path !== "";
  const queryKey = projectFileKeys.text(projectId ?? "", path);
  const queryClient = useQueryClient();
  const query = useQuery({
    ...FILE_QUERY_DEFAULTS,
    queryKey,
    queryFn: () => projectFilesApi.readProjectTextFile(projectId as string, path),
    enabled,
  });
  useChangesFromOtherWindows(enabled ? { projectId: projectId as string, kind: "text", key: path } : null, queryKey);
  const mutation = useMutation({
    mutationFn: async (content: string) => {
      if (!enabled) throw new Error("No project file to write");
      await projectFilesApi.writeProjectTextFile(projectId as string, path, content);
      return content;
    },
    onSuccess: (content) => {
      queryClient.setQueryData(queryKey, content);
      announce({ projectId: projectId as string, kind: "text", key: path });
    },
  });
  const { mutateAsync } = mutation;
  const write = useCallback(async (content: string) => void (await mutateAsync(content)), [mutateAsync]);
  return { data: query.data, error: query.error, isLoading: query.isLoading, isSaving: mutation.isPending, write };
}

export interface JsonFileOptions<T> {
  /** Checks and shapes the parsed value; throw to report a file of the wrong form. */
  parse?: (value: unknown) => T;
  /** Indentation of the written text. */
  space?: number;
}

/**
 * A project's JSON file, kept in the same cache entry as its text, so text and
 * JSON readers of one file never disagree.
 */
export function useProjectJsonFile<T>(
  projectId: string | null | undefined,
  relativePath: string | null | undefined,
  options: JsonFileOptions<T> = {},
): FileStoreResult<T> {
  const text = useProjectTextFile(projectId, relativePath);
  const { parse, space = 2 } = options;
  // Parsed once per text, so the value keeps its identity between renders.
  const parsed = useMemo((): { data?: T; error?: unknown } => {
    if (text.data === undefined) return {};
    try {
      const value: unknown = JSON.parse(text.data);
      return { data: parse ? parse(value) : (value as T) };
    } catch (error) {
      return { error };
    }
  }, [text.data, parse]);
  const data = text.error ? undefined : parsed.data;
  const error = text.error ?? parsed.error ?? null;
  const { write: writeText } = text;
  const write = useCallback((value: T) => writeText(`${JSON.stringify(value, null, space)}\n`), [writeText, space]);
  return { data, error, isLoading: text.isLoading, isSaving: text.isSaving, write };
}

/** A workspace module's saved state; null until the module has saved something. */
export function useModuleState<T>(projectId: string | null | undefined, moduleKey: string | null | undefined): FileStoreResult<T | null, T> {
  const key = (moduleKey ?? "").trim();
  const enabled = !!projectId && key !== "";
  const queryKey = projectFileKeys.moduleState(projectId ?? "", key);
  const queryClient = useQueryClient();
  const query = useQuery({
    ...FILE_QUERY_DEFAULTS,
    queryKey,
    queryFn: () => moduleStateApi.read<T>(projectId as string, key),
    enabled,
  });
  useChangesFromOtherWindows(enabled ? { projectId: projectId as string, kind: "module-state", key } : null, queryKey);
  const mutation = useMutation({
    mutationFn: async (value: T) => {
      if (!enabled) throw new Error("No module state to write");
      await moduleStateApi.write(projectId as string, key, value);
      return value;
    },
    onSuccess: (value) => {
      queryClient.setQueryData(queryKey, value);
      announce({ projectId: projectId as string, kind: "module-state", key });
    },
  });
  const { mutateAsync } = mutation;
  const write = useCallback(async (value: T) => void (await mutateAsync(value)), [mutateAsync]);
  return { data: query.data, error: query.error, isLoading: query.isLoading, isSaving: mutation.isPending, write };
}
