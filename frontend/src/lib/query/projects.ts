// Project queries and mutations shared by the project manager and the workspace.
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { emit } from "@/host";
import { PROJECTS_CHANGED_EVENT, ProjectsApi, type ProjectRecord } from "@/lib/api";
import { projectKeys } from "./keys";
import { frontendLogger } from "@/lib/logger";
import { useHostEvent } from "./useHostEvent";

export { PROJECTS_CHANGED_EVENT };

type Action = "create" | "update" | "delete" | "files";

function announce(projectId: string, action: Action) {
  void emit(PROJECTS_CHANGED_EVENT, { projectId, action }).catch((error) =>
    frontendLogger.warn("[projects] failed to announce a change", { projectId, action, error: String(error) }),
  );
}

export function useProjectsQuery() {
  return useQuery({ queryKey: projectKeys.list(), queryFn: () => ProjectsApi.list() });
}

export function useProjectQuery(id: string | null | undefined) {
  return useQuery({ queryKey: projectKeys.detail(id), queryFn: () => ProjectsApi.get(id as string), enabled: !!id });
}

/** Starts reading a project ahead of the view that shows it; `useProjectQuery` then finds it. */
export function prefetchProject(queryClient: QueryClient, id: string): Promise<void> {
  return queryClient.prefetchQuery({ queryKey: projectKeys.detail(id), queryFn: () => ProjectsApi.get(id) });
}

export function useProjectsChangedListener(id?: string | null) {
  const queryClient = useQueryClient();
  useHostEvent<{ projectId?: string; action?: Action }>(PROJECTS_CHANGED_EVENT, (event) => {
    void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
    // Files written by a run leave the project record as it was.
    if (id && event.payload?.projectId === id && event.payload.action !== "files") void queryClient.invalidateQueries({ queryKey: projectKeys.detail(id) });
  });
}

/** Tells every window that the project's files changed (a run ended), so project cards count them again. */
export function announceProjectFilesChanged(projectId: string): void {
  announce(projectId, "files");
}

export function useCreateProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: Record<string, unknown>) => ProjectsApi.create(input),
    onSuccess: (project: ProjectRecord) => {
      void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
      announce(project.id, "create");
    },
  });
}

export function useUpdateProject(id: string | null | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: Record<string, unknown>) => {
      if (!id) throw new Error("缺少项目 ID");
      return ProjectsApi.update(id, input);
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
      void queryClient.invalidateQueries({ queryKey: projectKeys.detail(id) });
      announce(id as string, "update");
    },
  });
}

export function useDeleteProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => ProjectsApi.remove(id),
    onSuccess: (_answer, id) => {
      void queryClient.invalidateQueries({ queryKey: projectKeys.list() });
      queryClient.removeQueries({ queryKey: projectKeys.detail(id) });
      announce(id, "delete");
    },
  });
}
