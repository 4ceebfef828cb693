// Which sections a project's workspace shows, in order, by project type. Each
// section's component loads only when the section is first shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface SectionProps {
  projectId: string;
}

export interface WorkspaceSection {
  /** Stable id: status entries and saved module state refer to it. */
  id: string;
  /** i18n key of the section's title. */
  titleKey: string;
  Component: LazyExoticComponent<ComponentType<SectionProps>>;
}

export type SectionRegistry = Readonly<Record<string, readonly WorkspaceSection[]>>;

/** A section whose module is imported on first render; `load` is a dynamic import. */
export function defineSection(
  id: string,
  titleKey: string,
  load: () => Promise<{ default: ComponentType<SectionProps> }>,
): WorkspaceSection {
  return { id, titleKey, Component: lazy(load) };
}

/** Project type → ordered sections; the workspace fills it in. */
export const SECTION_REGISTRY: SectionRegistry = {};

/** The sections of a project type, in order; an unknown type has none. */
export function sectionsFor(projectType: unknown, registry: SectionRegistry = SECTION_REGISTRY): readonly WorkspaceSection[] {
  return typeof projectType === "string" && Object.hasOwn(registry, projectType) ? registry[projectType] : [];
}
