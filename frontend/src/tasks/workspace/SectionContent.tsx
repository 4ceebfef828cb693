import { Suspense } from "react";
import { Spinner } from "@/lib/ui";
import { MigrationPlaceholderCard } from "./MigrationPlaceholderCard";
import { ModulePlaceholderCard } from "./ModulePlaceholderCard";
import type { SectionComponentChoice } from "./sectionComponents";
import { sectionComponentFor } from "./sectionRegistry";
import type { WorkspaceSection } from "@/lib/workspace/sectionTypes";

/** The component of a section, or its title over the placeholder card while none is attached. */
export function SectionContent({ projectId, section, choice }: { projectId: string; section: WorkspaceSection; choice: SectionComponentChoice }) {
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
}
