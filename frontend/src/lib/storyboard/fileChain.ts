// One promise chain per project file within the window: a read-change-write of a file waits for
// the earlier ones, and rereads the file, so concurrent edits never drop each other's changes.
const chains = new Map<string, Promise<unknown>>();

function chainKey(projectId: string, path: string): string {
  return `${projectId}\u0000${path.replace(/\\/g, "/").toLowerCase()}`;
}

export function onProjectFileChain<T>(projectId: string, path: string, change: () => Promise<T>): Promise<T> {
  const key = chainKey(projectId, path);
  const previous = chains.get(key) ?? Promise.resolve();
  const next = previous.then(change, change);
  const settled = next.then(
    () => undefined,
    () => undefined,
  );
  chains.set(key, settled);
  void settled.then(() => {
    if (chains.get(key) === settled) chains.delete(key);
  });
  return next;
}

export interface ProjectTextStore {
  readProjectTextFile(projectId: string, relativePath: string): Promise<string>;
  writeProjectTextFile(projectId: string, relativePath: string, content: string): Promise<unknown>;
}

/** The file's text, "" when it is missing or unreadable. */
export async function readTextOrEmpty(store: ProjectTextStore, projectId: string, path: string): Promise<string> {
  try {
    return await store.readProjectTextFile(projectId, path);
  } catch {
    return "";
  }
}

/**
 * Rereads the file on its chain and writes what `change` answers; null writes nothing.
 * `readStrict` makes a read failure fail the change instead of reading as empty.
 */
export function updateProjectTextFile<T>(
  store: ProjectTextStore,
  projectId: string,
  path: string,
  change: (text: string) => { text: string | null; result: T },
  readStrict = false,
): Promise<T> {
  return onProjectFileChain(projectId, path, async () => {
    const text = readStrict ? await store.readProjectTextFile(projectId, path) : await readTextOrEmpty(store, projectId, path);
    const next = change(text);
    if (next.text !== null) await store.writeProjectTextFile(projectId, path, next.text);
    return next.result;
  });
}
