// The rows of an import-style dialog: one per part, with its chosen file, its state and its buttons.
import { FileText } from "lucide-react";
import { episodeLabel, lastPathSegment, type PickText } from "@/lib/storyboard";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { rowStatusText, type ImportRow } from "./importFlow";

export interface ImportDialogProps {
  open: boolean;
  title: string;
  description: string;
  rows: readonly ImportRow[];
  /** Any storyboard task of the section runs: every button waits. */
  disabled: boolean;
  pick: PickText;
  partFileLabel: (row: ImportRow) => string;
  statusTexts: { success: [string, string]; error: [string, string] };
  runLabel: string;
  onChoose: (row: ImportRow) => void;
  onRun: (row: ImportRow) => void;
  onRunAll?: () => void;
  onAddPart?: () => void;
  nextPart?: number;
  onClose: () => void;
  testId: string;
}

const STATUS_CLASS: Record<ImportRow["status"], string> = {
  idle: "text-muted-foreground",
  running: "text-primary",
  success: "text-emerald-600 dark:text-emerald-400",
  error: "text-destructive",
};

export function ImportDialog(props: ImportDialogProps) {
  const { pick } = props;
  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && !props.disabled && props.onClose()}>
      <DialogContent className="flex max-h-[85vh] max-w-3xl flex-col gap-3" data-testid={props.testId}>
        <DialogTitle>{props.title}</DialogTitle>
        <DialogDescription className="text-sm text-muted-foreground">{props.description}</DialogDescription>
        <div className="min-h-0 flex-1 overflow-y-auto rounded-md border border-border">
          <table className="w-full text-sm">
            <thead className="sticky top-0 bg-muted/60 text-left text-xs text-muted-foreground">
              <tr>
                <th className="px-3 py-2 font-medium">{pick("分片", "Episode")}</th>
                <th className="px-3 py-2 font-medium">{pick("已选文件", "Chosen file")}</th>
                <th className="px-3 py-2 font-medium">{pick("状态", "Status")}</th>
                <th className="px-3 py-2" />
              </tr>
            </thead>
            <tbody>
              {props.rows.map((row) => (
                <tr key={row.partNum} className="border-t border-border" data-part={row.partNum}>
                  <td className="px-3 py-2 align-top">
                    <div className="font-medium">{episodeLabel(row.partNum)}</div>
                    <div className="max-w-48 truncate text-xs text-muted-foreground" title={props.partFileLabel(row)}>
                      {props.partFileLabel(row)}
                    </div>
                  </td>
                  <td className="px-3 py-2 align-top">
                    {row.selectedFilePath ? (
                      <span className="inline-flex max-w-56 items-center gap-1" title={row.selectedFilePath}>
                        <FileText className="size-3.5 shrink-0" aria-hidden />
                        <span className="truncate">{lastPathSegment(row.selectedFilePath)}</span>
                      </span>
                    ) : (
                      <span className="text-muted-foreground">—</span>
                    )}
                  </td>
                  <td className={`px-3 py-2 align-top ${STATUS_CLASS[row.status]}`} data-testid="import-row-status">
                    {rowStatusText(row, pick, props.statusTexts)}
                  </td>
                  <td className="px-3 py-2 text-right align-top">
                    <div className="inline-flex gap-2">
                      <Button size="sm" variant="outline" disabled={props.disabled} onClick={() => props.onChoose(row)}>
                        {pick("选择文件", "Choose file")}
                      </Button>
                      <Button size="sm" disabled={props.disabled} onClick={() => props.onRun(row)}>
                        {props.runLabel}
                      </Button>
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <div className="flex items-center gap-2">
          {props.onAddPart && props.nextPart ? (
            <Button size="sm" variant="ghost" disabled={props.disabled} onClick={props.onAddPart}>
              {pick(`添加 ${episodeLabel(props.nextPart)}`, `Add ${episodeLabel(props.nextPart)}`)}
            </Button>
          ) : null}
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" disabled={props.disabled} onClick={props.onClose}>
              {pick("关闭", "Close")}
            </Button>
            {props.onRunAll ? (
              <Button size="sm" disabled={props.disabled} onClick={props.onRunAll}>
                {pick("全部导入", "Import all")}
              </Button>
            ) : null}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
