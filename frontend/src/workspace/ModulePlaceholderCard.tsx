import "@/workspace/i18n";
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
      <h3 className="text-base font-semibold">{t("projects.workspace.moduleView")}</h3>
      <p className="mt-1 text-sm text-muted-foreground">{t("projects.workspace.moduleViewDescription")}</p>
      <div className="mt-4 flex flex-col items-center gap-2 rounded-lg border border-dashed border-border p-8 text-center">
        <span className="text-3xl" aria-hidden>
          🧩
        </span>
        <h4 className="text-sm font-medium">{t("projects.workspace.pendingModuleTitle")}</h4>
        <p className="max-w-md text-sm text-muted-foreground">{t("projects.workspace.pendingModuleDescription")}</p>
      </div>
      <div className="mt-4 grid gap-3 md:grid-cols-2">
        {area(t("projects.workspace.inputArea"), t("projects.workspace.inputAreaDescription"), t("projects.workspace.inputAreaHint"))}
        {area(t("projects.workspace.resultArea"), t("projects.workspace.resultAreaDescription"), t("projects.workspace.resultAreaHint"))}
      </div>
    </section>
  );
}
