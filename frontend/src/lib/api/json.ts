// Small helpers shared by the command wrappers.
export type Json = Record<string, unknown>;

/** Keeps only the keys whose value was given. */
export function defined(record: Json): Json {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));
}
