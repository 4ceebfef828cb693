// Project list, lifecycle and script sources.
import { invoke } from "@/host";
import { defined, type Json } from "./json";

export interface ProjectRecord extends Json {
  id: string;
  projectName: string;
  projectPath?: string;
  projectType?: string;
}

/** What the project dialog sends to create or edit a project. */
export type ProjectInput = Json;

/** The answer of script splitting, as the back end builds it. */
export type ScriptProcessResult = Json;

export const PROJECTS_CHANGED_EVENT = "projects-changed";

export const projectsApi = {
  list: () => invoke<ProjectRecord[]>("list_projects"),
  get: (projectId: string) => invoke<ProjectRecord | null>("get_project", { projectId }),
  create: (input: ProjectInput) => invoke<ProjectRecord>("create_project", { input }),
  update: (projectId: string, input: ProjectInput) => invoke<ProjectRecord>("update_project", { projectId, input }),
  /** True when a project with that id existed. */
  remove: (projectId: string) => invoke<boolean>("delete_project", { projectId }),
  openDirectory: (projectId: string) => invoke<true>("open_project_directory", { projectId }),
  openProjectsRootDirectory: () => invoke<true>("open_projects_root_directory"),
  /** The chosen file's path, or null when the chooser was cancelled. */
  selectProjectScriptSourceFile: (title?: string, filterLabel?: string, extensions?: string[]) =>
    invoke<string | null>("select_project_script_source_file", defined({ title, filterLabel, extensions })),
  readProjectScriptSourceFile: (sourceFilePath: string) => invoke<string>("read_project_script_source_file", { sourceFilePath }),
  processProjectScriptText: (
    projectId: string,
    content: string,
    appendMode: boolean,
    uiLanguage: string,
    options: { splitMode?: string; splitLength?: number } = {},
  ) =>
    invoke<ScriptProcessResult>(
      "process_project_script_text",
      defined({ projectId, content, appendMode, uiLanguage, splitMode: options.splitMode, splitLength: options.splitLength }),
    ),
  importProjectScriptFile: (projectId: string, sourceFilePath: string, appendMode: boolean, uiLanguage?: string) =>
    invoke<ScriptProcessResult>("import_project_script_file", defined({ projectId, sourceFilePath, appendMode, uiLanguage })),
};
