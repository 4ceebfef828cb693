// The scrolling table and the selection footer that the storyboard's batch dialogs share.
import type { ReactNode } from "react";
import type { PickText } from "@/lib/storyboard";
import { Button } from "@/lib/ui";

export interface SelectionTableProps {
  /** Shown in place of the table when there are no rows. */
  emptyText: string;
  isEmpty: boolean;
  testId: string;
  /** The cells of the header row. */
  head: ReactNode;
  /** The body rows. */
  children: ReactNode;
}

export function SelectionTable({ emptyText, isEmpty, testId, head, children }: SelectionTableProps) {
  return (
    <div className="min-h-0 flex-1 overflow-y-auto rounded-md border border-border">
      {isEmpty ? (
        <p className="p-6 text-center text-sm text-muted-foreground">{emptyText}</p>
      ) : (
        <table className="w-full text-sm" data-testid={testId}>
          <thead className="sticky top-0 bg-card text-left text-muted-foreground">
            <tr>{head}</tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      )}
    </div>
  );
}

/** "已选 n 个" and the dialog's close button. */
export function SelectionFooter({ count, pick, onClose }: { count: number; pick: PickText; onClose: () => void }) {
  return (
    <div className="flex items-center justify-between text-sm">
      <span>{pick(`已选 ${count} 个`, `${count} selected`)}</span>
      <Button variant="outline" onClick={onClose}>
        {pick("关闭", "Close")}
      </Button>
    </div>
  );
}
