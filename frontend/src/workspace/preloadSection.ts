// A newly opened window starts importing its first section's code as soon as it knows the project,
// so the import runs beside the session check instead of after the window's first render.
import { resolveProjectSections } from "./projectSections";
import { resolveSectionComponent } from "./sectionComponents";
import { preloadSectionComponent, SECTION_COMPONENTS, type SectionComponentRegistry } from "./sectionRegistry";

export function preloadFirstSection(
  project: { projectType?: unknown; projectMode?: unknown },
  registry: SectionComponentRegistry = SECTION_COMPONENTS,
): void {
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  const first = resolveProjectSections(text(project.projectType), text(project.projectMode))[0];
  if (!first) return;
  const choice = resolveSectionComponent(first, { loadCacheScope: "", storyboardArtifactsUpdatedAt: null, videoGroupArtifactsUpdatedAt: null });
  preloadSectionComponent(choice.name, registry);
}
