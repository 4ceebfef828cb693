// A generation section reads its history on return and when one of its tasks ended while another
// view was shown, and its models when the region or the interface language changes.
import { useEffect } from "react";
import { useSectionChanges } from "@/lib/workspace/runs";

export function useSectionLoads(controller: { loadHistory(): Promise<void>; loadModels(): Promise<void> }, projectId: string, sectionId: string, region: string, uiLanguage: string) {
  const changes = useSectionChanges(projectId, sectionId);
  useEffect(() => {
    void controller.loadHistory();
  }, [controller, changes]);
  useEffect(() => {
    void controller.loadModels();
  }, [controller, region, uiLanguage]);
}
