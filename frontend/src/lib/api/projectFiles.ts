// Files inside a project folder, addressed by project id and project-relative path.
import { invoke } from "@/host";
import { frontendLogger } from "../logger";
import { defined } from "./json";

export interface ProjectFileBundle {
  /** File names of each asked folder, keyed by the folder as given. */
  filesByDirectory: Record<string, string[]>;
  /** Text of each asked file that could be read, keyed by the path as given. */
  textByPath: Record<string, string>;
}

export interface StoryboardFiles {
  /** The JSON file names of the script folder, as `listProjectFiles` gives them. */
  scriptFiles: string[];
  /** Each listed storyboard file of the asked parts that parses as JSON, parsed, keyed by file name. */
  storyboards: Record<string, unknown>;
  /** The text of each other one (not JSON, or nested beyond any storyboard), keyed by file name. */
  texts: Record<string, string>;
  /**
   * With a page size: each storyboard of more shots than that, keyed by file name. Its entry under
   * `storyboards` holds only its first shots; the `rest` follow through `readStoryboardPage`.
   */
  pages?: Record<string, StoryboardPages>;
}

/** The later shots of a storyboard, held by the host until read. */
export interface StoryboardPages {
  token: string;
  rest: number;
}

export const projectFilesApi = {
  listProjectFiles: (projectId: string, relativeDir: string, extension?: string | null) =>
    invoke<string[]>("list_project_files", defined({ projectId, relativeDir, extension })),
  listProjectTextFiles: (projectId: string, relativeDir: string) => invoke<string[]>("list_project_text_files", { projectId, relativeDir }),
  listProjectDirectories: (projectId: string, relativeDir: string) => invoke<string[]>("list_project_directories", { projectId, relativeDir }),
  readProjectFileBundle: (projectId: string, relativeDirs: string[], relativePaths: string[]) =>
    invoke<ProjectFileBundle>("read_project_file_bundle", { projectId, relativeDirs, relativePaths }),
  readProjectTextFile: (projectId: string, relativePath: string) => invoke<string>("read_project_text_file", { projectId, relativePath }),
  /**
   * The script folder's listing and the storyboard files of `parts` (every part without it), in one
   * answer; with `pageShots`, a longer storyboard comes with that many shots and the rest in pages.
   */
  readStoryboardFiles: (projectId: string, parts?: number[], pageShots?: number) =>
    invoke<StoryboardFiles>("read_storyboard_files", defined({ projectId, parts, pageShots })),
  /** The held shots [offset, offset + limit) of a storyboard, in file order; each range is handed out once. */
  readStoryboardPage: (projectId: string, token: string, offset: number, limit: number) =>
    invoke<{ shots: unknown[] }>("read_storyboard_page", { projectId, token, offset, limit }),
  writeProjectTextFile: (projectId: string, relativePath: string, content: string) =>
    invoke<true>("write_project_text_file", { projectId, relativePath, content }),
  /** The absolute path of the copy. */
  copyLocalFileToProject: (projectId: string, sourceFilePath: string, relativePath: string) =>
    invoke<string>("copy_local_file_to_project", { projectId, sourceFilePath, relativePath }),
  /** True when moved, false when there was nothing to move. */
  moveProjectFile: (projectId: string, sourceRelativePath: string, targetRelativePath: string) =>
    invoke<boolean>("move_project_file", { projectId, sourceRelativePath, targetRelativePath }),
  /** The number of files removed. */
  deleteProjectFiles: (projectId: string, relativePaths: string[]) => invoke<number>("delete_project_files", { projectId, relativePaths }),
  /** The absolute path of the written file. */
  async downloadFile(projectId: string, relativePath: string, url: string): Promise<string> {
    const target = "frontend.projects-api";
    const fields = { projectId, relativePath, url };
    const started = Date.now();
    void frontendLogger.info("[ProjectsApi] download file request start", fields, target);
    try {
      const localPath = await invoke<string>("download_project_file", fields);
      void frontendLogger.info(
        "[ProjectsApi] download file response received",
        { ...fields, localPath, elapsedMs: Date.now() - started },
        target,
      );
      return localPath;
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      void frontendLogger.error("[ProjectsApi] download file failed", { ...fields, elapsedMs: Date.now() - started, error: text }, target);
      throw error;
    }
  },
  /** Paths of the video files in a local folder. */
  scanLocalVideoFiles: (directoryPath: string) => invoke<string[]>("scan_local_video_files", { directoryPath }),
  openLocalPath: (path: string) => invoke<true>("open_local_path", { path }),
};
