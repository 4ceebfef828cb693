// The colour each analysis stage state is shown in, in the episode list and the result pane.
import type { StageState } from "./redrawModel";

export const STAGE_COLOURS: Record<StageState, string> = {
  pending: "text-muted-foreground",
  running: "text-blue-600 dark:text-blue-400",
  success: "text-emerald-600 dark:text-emerald-400",
  error: "text-destructive",
};
