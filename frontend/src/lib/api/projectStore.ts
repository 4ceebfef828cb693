import { buildAbsoluteProjectPath } from "@/lib/paths";
import { projectFilesApi } from "./projectFiles";
import { projectsApi } from "./projects";

/** Projects and their files in one object: the file store the task client is given. */
export const ProjectsApi = { ...projectsApi, ...projectFilesApi, buildAbsoluteProjectPath };
