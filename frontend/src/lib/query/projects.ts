// Project queries and mutations shared by the project manager and the workspace.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { emit, listen } from "@/host";
import { ProjectsApi, type ProjectRecord } from "@/lib/api";
import { frontendLogger } from "@/lib/logger";

export const PROJECTS_CHANGED_EVENT = "projects-changed";

type Action = "create" | "update" | "delete";

function announce(projectId: string, action: Action) {
  void emit(PROJECTS_CHANGED_EVENT, { projectId, action }).catch((error) =>
    frontendLogger.warn("[projects] failed to announce a change", { projectId, action, error: String(error) }),
  );
}

export function useProjectsQuery() {
  return useQuery({ queryKey: ["projects"], queryFn: () => ProjectsApi.list() });
}

export function useProjectQuery(id: string | null | undefined) {
  return useQuery({ queryKey: ["project", id], queryFn: () => ProjectsApi.get(id as string), enabled: !!id });
}

export function useProjectsChangedListener(id?: string | null) {
  const queryClient = useQueryClient();
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let stopped = false;
    listen<{ projectId?: string }>(PROJECTS_CHANGED_EVENT, (event) => {
      void queryClient.invalidateQueries({ queryKey: ["projects"] });
      if (id && event.payload?.projectId === id) void queryClient.invalidateQueries({ queryKey: ["project", id] });
    })
      .then((fn) => {
        if (stopped) fn();
        else unlisten = fn;
      })
      .catch((error) => frontendLogger.warn("[projects] cannot listen for changes", { error: String(error) }));
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [id, queryClient]);
}

export function useCreateProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (input: Record<string, unknown>) => ProjectsApi.create(input),
    onSuccess: (project: ProjectRecord) => {
      void queryClient.invalidateQueries({ queryKey: ["projects"] });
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
      void queryClient.invalidateQueries({ queryKey: ["projects"] });
      void queryClient.invalidateQueries({ queryKey: ["project", id] });
      announce(id as string, "update");
    },
  });
}

export function useDeleteProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => ProjectsApi.remove(id),
    onSuccess: (_answer, id) => {
      void queryClient.invalidateQueries({ queryKey: ["projects"] });
      queryClient.removeQueries({ queryKey: ["project", id] });
      announce(id, "delete");
    },
  });
}
