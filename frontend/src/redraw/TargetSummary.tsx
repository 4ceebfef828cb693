// The project's redraw target and style prompt as the section's first panel, with the way into
// their editor.
import { Button } from "@/lib/ui";
import type { RedrawProject } from "./redrawTarget";
import { rt } from "./texts";

export function TargetSummary({ project, editDisabled, onEdit }: { project: RedrawProject | null; editDisabled: boolean; onEdit(): void }) {
  return (
    <section className="rounded-xl border border-border bg-card p-4">
      <div className="flex items-start justify-between gap-4">
        <div className="flex min-w-0 flex-col gap-1">
          <h3 className="text-sm font-semibold">{rt("target.title")}</h3>
          {project?.redrawTarget ? (
            <p className="text-sm" data-testid="redraw-target" data-member-content>
              {project.redrawTarget}
            </p>
          ) : (
            <p className="rounded-md bg-amber-500/10 px-2 py-1 text-sm text-amber-700 dark:text-amber-300">{rt("target.missing")}</p>
          )}
          <p className="line-clamp-2 text-xs text-muted-foreground" data-testid="redraw-style-prompt">
            {rt("target.stylePrompt")}
            {rt("target.separator")}
            {project?.redrawStylePrompt ? <span data-member-content>{project.redrawStylePrompt}</span> : rt("target.notGenerated")}
          </p>
        </div>
        <Button variant="outline" size="sm" disabled={editDisabled} onClick={onEdit}>
          {rt("target.edit")}
        </Button>
      </div>
    </section>
  );
}
