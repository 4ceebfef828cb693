import { memo, Suspense } from "react";
import { Spinner } from "@/lib/ui";
import { MigrationPlaceholderCard } from "./MigrationPlaceholderCard";
import { ModulePlaceholderCard } from "./ModulePlaceholderCard";
import type { SectionComponentChoice } from "./sectionComponents";
import { sectionComponentFor } from "./sectionRegistry";
import type { WorkspaceSection } from "@/lib/workspace/sectionTypes";

interface SectionContentProps {
  projectId: string;
  section: WorkspaceSection;
  choice: SectionComponentChoice;
}

// The window builds a fresh choice on each render; the section re-renders only when what it gets changes.
function sameContent(a: SectionContentProps, b: SectionContentProps): boolean {
  if (a.projectId !== b.projectId || a.section !== b.section || a.choice.name !== b.choice.name) return false;
  const aProps: Record<string, unknown> = a.choice.props;
  const bProps: Record<string, unknown> = b.choice.props;
  const keys = Object.keys(aProps);
  return keys.length === Object.keys(bProps).length && keys.every((key) => Object.is(aProps[key], bProps[key]));
}

/** The component of a section, or its title over the placeholder card while none is attached. */
export const SectionContent = memo(function SectionContent({ projectId, section, choice }: SectionContentProps) {
  const Component = sectionComponentFor(choice.name);
  if (!Component && choice.name === "GenericSectionPage") return <MigrationPlaceholderCard projectId={projectId} section={section} />;
  if (!Component) {
    return (
      <div data-pending-component={choice.name}>
        <h2 className="text-lg font-semibold">{section.title}</h2>
        <div className="mt-4">
          <ModulePlaceholderCard projectId={projectId} section={section} />
        </div>
      </div>
    );
  }
  return (
    <Suspense
      fallback={
        <div data-section-loading>
          <Spinner />
        </div>
      }
    >
      <Component projectId={projectId} section={section} {...choice.props} />
    </Suspense>
  );
}, sameContent);
