import type { WorkspaceSection } from "@/lib/workspace/sectionTypes";

/** Stands in for a classic-pipeline section whose component has not been brought over yet. */
export function MigrationPlaceholderCard({ projectId, section }: { projectId: string; section: WorkspaceSection }) {
  return (
    <section className="rounded-xl border border-border bg-card p-5" data-testid="migration-placeholder" data-section-id={section.id}>
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-2xl" aria-hidden>
          {section.icon}
        </span>
        <h2 className="text-lg font-semibold">{section.title}</h2>
        <span className="rounded-full bg-amber-500/15 px-2 py-0.5 text-xs font-medium text-amber-600 dark:text-amber-400">迁移待接入</span>
      </div>
      {section.description && <p className="mt-1 text-sm text-muted-foreground">{section.description}</p>}
      <dl className="mt-4 grid gap-3 sm:grid-cols-2">
        {[
          ["Project ID", projectId],
          ["Section ID", section.id],
        ].map(([label, value]) => (
          <div key={label} className="rounded-lg border border-border bg-background p-3">
            <dt className="text-xs text-muted-foreground">{label}</dt>
            <dd className="mt-1 break-all font-mono text-sm">{value}</dd>
          </div>
        ))}
      </dl>
      {section.tips.length > 0 && <p className="mt-4 rounded-lg bg-muted p-3 text-sm text-muted-foreground">{section.tips.join(" / ")}</p>}
    </section>
  );
}
