// A section's controller lives for the window, per project and section: a view shown again finds
// its tasks, counters and inputs as it left them, and work finished meanwhile lands in the same state.
import { readWindowMemory, sectionStateKey, writeWindowMemory } from "@/lib/windowMemory";

/** What a window-wide controller reads from whichever view is shown (language, region). */
export interface ViewBinding {
  english: boolean;
  region: string;
  uiLanguage: string;
}

interface Held<T> {
  controller: T;
  binding: ViewBinding;
}

/** The section's controller, made on first use; `view` refreshes what it reads from the view. */
export function windowController<T>(projectId: string, sectionId: string, name: string, view: ViewBinding, create: (binding: ViewBinding) => T): T {
  const key = sectionStateKey(projectId, sectionId, `controller:${name}`);
  let held = readWindowMemory<Held<T>>(key);
  if (held === undefined) {
    const binding = { ...view };
    held = { controller: create(binding), binding };
    writeWindowMemory(key, held, true);
  }
  Object.assign(held.binding, view);
  return held.controller;
}
