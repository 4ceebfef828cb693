import { authApi } from "./member";
import { ProjectsApi } from "./projectStore";

export interface TaskServiceOptions {
  baseUrl?: string;
  authToken?: string | null;
  timeout?: number;
  projectFileStore?: unknown;
  [key: string]: unknown;
}

/**
 * The defaults of the front end's member-service client: the back end's base
 * address and the saved session's token, both asked for at the same time.
 * No saved session (null, or both keys null) counts as signed out.
 */
export async function resolveTaskServiceOptions<T extends TaskServiceOptions>(
  options: T = {} as T,
): Promise<T & { baseUrl: string; authToken: string | null; projectFileStore: unknown }> {
  const [state, baseUrl] = await Promise.all([authApi.getState(), authApi.getBaseUrl()]);
  const token = typeof state?.token === "string" ? state.token : null;
  return {
    ...options,
    baseUrl: options.baseUrl ?? baseUrl,
    authToken: options.authToken !== undefined ? options.authToken : token,
    projectFileStore: options.projectFileStore ?? ProjectsApi,
  };
}
