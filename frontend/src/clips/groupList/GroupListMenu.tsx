// The shortcut menu beside the group list.
import { ChevronDown, ChevronRight } from "lucide-react";
import { cn } from "@/lib/ui";
import type { PickText } from "@/lib/storyboard/values";
import type { GroupListView, GroupMenuPart } from "./groupMenu";

export interface GroupListMenuProps {
  menu: readonly GroupMenuPart[];
  view: GroupListView;
  pick: PickText;
  onChoosePart(part: number): void;
  onChooseGroup(part: number, groupId: string): void;
}

export function GroupListMenu({ menu, view, pick, onChoosePart, onChooseGroup }: GroupListMenuProps) {
  if (!menu.length) return null;
  return (
    <nav
      className="flex max-h-full w-44 shrink-0 flex-col gap-0.5 self-start overflow-y-auto rounded-lg border border-border bg-card p-1.5 text-xs"
      aria-label={pick("分组导航", "Group navigation")}
      data-testid="video-clip-group-menu"
    >
      {menu.map((part) => {
        const open = view.openPart === part.partNum;
        const Chevron = open ? ChevronDown : ChevronRight;
        return (
          <div key={part.partNum} className="flex flex-col gap-0.5">
            <button
              type="button"
              className={cn("flex items-center gap-1 rounded px-1.5 py-1 text-left hover:bg-accent", open && !view.groupId && "bg-accent font-semibold")}
              aria-expanded={open}
              onClick={() => onChoosePart(part.partNum)}
              data-testid="video-clip-menu-part"
              data-part={part.partNum}
            >
              <Chevron className="size-3.5 shrink-0 text-muted-foreground" />
              <span className="font-medium">{part.episode}</span>
              <span className={cn("ml-auto tabular-nums", part.pending ? "text-amber-600" : "text-muted-foreground")}>{part.count}</span>
            </button>
            {open
              ? part.groups.map((group) => (
                  <button
                    key={group.id}
                    type="button"
                    className={cn(
                      "truncate rounded py-0.5 pl-6 pr-1.5 text-left hover:bg-accent",
                      view.groupId === group.id && "bg-accent font-semibold",
                      group.generating ? "text-sky-600" : group.hasClip ? "text-emerald-700" : "text-foreground",
                    )}
                    aria-current={view.groupId === group.id ? "true" : undefined}
                    title={group.label}
                    onClick={() => onChooseGroup(part.partNum, group.id)}
                    data-testid="video-clip-menu-group"
                    data-group-id={group.id}
                  >
                    {group.label}
                  </button>
                ))
              : null}
          </div>
        );
      })}
    </nav>
  );
}
