import "@/tasks/i18n";
import { useTranslation } from "react-i18next";
import type { WorkspaceSection } from "@/lib/workspace/sectionTypes";

/** Stands in the content area for a section whose module is not attached yet. */
export function ModulePlaceholderCard({ section }: { projectId?: string; section?: WorkspaceSection }) {
  const { t } = useTranslation();
  const area = (title: string, description: string, hint: string) => (
    <div className="rounded-lg border border-border bg-background p-4">
      <h4 className="text-sm font-medium">{title}</h4>
      <p className="mt-1 text-sm text-muted-foreground">{description}</p>
      <p className="mt-2 text-xs text-muted-foreground">{hint}</p>
    </div>
  );
  return (
    <section className="rounded-xl border border-border bg-card p-5" data-testid="module-placeholder" data-section-id={section?.id}>
      <h3 className="text-base font-semibold">{t("projects.workspace.placeholder.title")}</h3>
      <p className="mt-1 text-sm text-muted-foreground">{t("projects.workspace.placeholder.description")}</p>
      <div className="mt-4 flex flex-col items-center gap-2 rounded-lg border border-dashed border-border p-8 text-center">
        <span className="text-3xl" aria-hidden>
          🧩
        </span>
        <h4 className="text-sm font-medium">{t("projects.workspace.placeholder.pendingTitle")}</h4>
        <p className="max-w-md text-sm text-muted-foreground">{t("projects.workspace.placeholder.pendingDescription")}</p>
      </div>
      <div className="mt-4 grid gap-3 md:grid-cols-2">
        {area(t("projects.workspace.placeholder.inputTitle"), t("projects.workspace.placeholder.inputDescription"), t("projects.workspace.placeholder.inputHint"))}
        {area(t("projects.workspace.placeholder.resultTitle"), t("projects.workspace.placeholder.resultDescription"), t("projects.workspace.placeholder.resultHint"))}
      </div>
    </section>
  );
}
