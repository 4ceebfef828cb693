// Overview page of a pipeline section without a page of its own: its stage, inputs, work and results.
import { Check } from "lucide-react";
import { isEnglish, pickByUiLanguage } from "@/i18n";
import { useUiLanguage } from "@/i18n/UiLanguageProvider";
import { useWorkspaceStatus } from "@/lib/tasks/useWorkspaceStatus";
import { Button } from "@/lib/ui";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";
import { describeStage, type StagePanel } from "./stages";

function Panel({ panel }: { panel: StagePanel }) {
  return (
    <div className="rounded-lg border border-border bg-card p-4" data-testid="stage-panel">
      <h3 className="mb-2 text-sm font-semibold">{panel.title}</h3>
      <ul className="flex flex-col gap-1 text-sm text-muted-foreground">
        {panel.items.map((item) => (
          <li key={item} className="flex items-center gap-2">
            <Check className="size-4 text-primary" aria-hidden />
            {item}
          </li>
        ))}
      </ul>
    </div>
  );
}

export default function PremiumStagePage({ projectId, section }: SectionComponentProps) {
  const { uiLanguage } = useUiLanguage();
  const text = (zh: string, en: string) => pickByUiLanguage(uiLanguage, zh, en);
  const stage = describeStage(section.id, isEnglish(uiLanguage));
  const status = useWorkspaceStatus({ projectId, sectionId: section.id, source: section.title });
  const handlerModule = section.handlerModule ?? "";
  const handlerClass = section.handlerClass ?? "";

  const sync = () => {
    status.success(text(`${section.title}已就绪`, `${section.title} is ready`), handlerClass || undefined, undefined, true);
  };

  const context: [string, string][] = [
    [text("项目 ID", "Project ID"), projectId],
    [text("模块 ID", "Section ID"), section.id],
    [text("处理模块", "Handler module"), handlerModule || "—"],
    [text("处理类", "Handler class"), handlerClass || "—"],
  ];

  return (
    <div className="flex h-full gap-4 overflow-auto p-4" data-testid="premium-stage-page">
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        <div className="flex items-start justify-between gap-4 rounded-lg border border-border bg-card p-4">
          <div className="flex items-start gap-3">
            <span className="text-2xl" aria-hidden>
              {section.icon}
            </span>
            <div>
              <h2 className="text-lg font-semibold">{section.title}</h2>
              {section.description ? <p className="text-sm text-muted-foreground">{section.description}</p> : null}
            </div>
          </div>
          <div className="flex items-center gap-2">
            <span className="rounded-full bg-secondary px-2 py-0.5 text-xs font-medium" data-testid="stage-badge">
              {stage.stage}
            </span>
            <Button size="sm" variant="outline" onClick={sync}>
              {text("同步状态", "Sync status")}
            </Button>
          </div>
        </div>
        <div className="grid gap-4 md:grid-cols-3">
          <Panel panel={stage.input} />
          <Panel panel={stage.process} />
          <Panel panel={stage.result} />
        </div>
      </div>
      <aside className="flex w-72 shrink-0 flex-col gap-4">
        <div className="rounded-lg border border-border bg-card p-4">
          <h3 className="mb-2 text-sm font-semibold">{text("流水线位置", "Pipeline Position")}</h3>
          <ol className="flex flex-col gap-1 text-sm text-muted-foreground">
            <li>{text("输入", "Input")}</li>
            <li>{text("处理", "Process")}</li>
            <li>{text("结果", "Result")}</li>
          </ol>
        </div>
        <div className="rounded-lg border border-border bg-card p-4">
          <h3 className="mb-2 text-sm font-semibold">{text("项目上下文", "Project Context")}</h3>
          <dl className="flex flex-col gap-1 text-xs">
            {context.map(([label, value]) => (
              <div key={label} className="flex justify-between gap-2">
                <dt className="text-muted-foreground">{label}</dt>
                <dd className="truncate font-mono">{value}</dd>
              </div>
            ))}
          </dl>
        </div>
        <div className="rounded-lg border border-border bg-card p-4">
          <h3 className="mb-2 text-sm font-semibold">{text("推进提示", "Next Hints")}</h3>
          <ul className="flex flex-col gap-1 text-sm text-muted-foreground">
            {section.tips.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </div>
      </aside>
    </div>
  );
}
