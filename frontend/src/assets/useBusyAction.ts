// The one busy action of the section (an upload, a merge, a deletion): kept in the window, so one
// still going shows on return, and refused while another runs.
import { useCallback, useMemo } from "react";
import { readWindowMemory, sectionStateKey, useSectionState } from "@/lib/windowMemory";

export function useBusyAction(projectId: string, sectionId: string) {
  const [busyAction, setBusyAction] = useSectionState<string | null>(projectId, sectionId, "busyAction", null);
  const busyKey = sectionStateKey(projectId, sectionId, "busyAction");
  // Read from the window when asked, so a handler made before the action began sees it.
  const busyRef = useMemo(
    () => ({
      get current() {
        return readWindowMemory<string | null>(busyKey) ?? null;
      },
    }),
    [busyKey],
  );
  const runBusy = useCallback(
    async <T,>(id: string, work: () => Promise<T>): Promise<T> => {
      if (busyRef.current) throw new Error("busy");
      setBusyAction(id);
      try {
        return await work();
      } finally {
        setBusyAction(null);
      }
    },
    [busyRef, setBusyAction],
  );
  return { busyAction, busyRef, runBusy };
}
