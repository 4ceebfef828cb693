// The project-asset picker as the sections mount it: its code loads when a member first opens it.
import { lazy, Suspense } from "react";
import type { ProjectAssetPickerProps } from "./ProjectAssetPicker";

const Picker = lazy(() => import("./ProjectAssetPicker").then((m) => ({ default: m.ProjectAssetPicker })));

export function ProjectAssetPickerOnDemand(props: ProjectAssetPickerProps) {
  return (
    <Suspense fallback={null}>
      <Picker {...props} />
    </Suspense>
  );
}
