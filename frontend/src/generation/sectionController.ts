// What the generation controllers share: the section's state held outside React (the view
// subscribes, the flows update), the project files they use and the toasts they raise.

export interface ProjectInfo {
  projectPath?: string | null;
  [key: string]: unknown;
}

export interface GenerationFiles {
  get(projectId: string): Promise<ProjectInfo | null>;
  listProjectFiles(projectId: string, relativeDir: string, extension?: string | null): Promise<string[]>;
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
  copyLocalFileToProject(projectId: string, sourceFilePath: string, relativePath: string): Promise<string>;
  downloadFile(projectId: string, relativePath: string, url: string): Promise<string>;
}

export interface ToastSink {
  success(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export class SectionController<S> {
  protected state: S;
  private readonly listeners = new Set<() => void>();

  constructor(
    initial: S,
    private readonly isEnglish: (() => boolean) | undefined,
  ) {
    this.state = initial;
  }

  protected english() {
    return this.isEnglish?.() ?? false;
  }

  protected pick(zh: string, en: string) {
    return this.english() ? en : zh;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  update(patch: Partial<S>) {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}

/** The cards with this task's card replaced in place, or put first when it is new. */
export function withTask<V extends { taskId: string }>(tasks: V[], view: V): V[] {
  return tasks.some((t) => t.taskId === view.taskId) ? tasks.map((t) => (t.taskId === view.taskId ? view : t)) : [view, ...tasks];
}
