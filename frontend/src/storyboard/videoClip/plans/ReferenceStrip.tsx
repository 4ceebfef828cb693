// A card's references as its plan sees them: what the clip will use, what it leaves out, and why.
import { Loader2 } from "lucide-react";
import type { PickText } from "@/lib/storyboard";
import { cn } from "@/lib/ui";
import { ReferenceThumbnail } from "../referenceTiles/ReferenceThumbnail";
import type { PlanDisplayItem, VideoGroupReferencePlan } from "./submission";

function Item({ item, pick }: { item: PlanDisplayItem; pick: PickText }) {
  const title = item.isRuntimeTailFrame && !item.path ? pick("上一个视频的尾帧", "Previous video's last frame") : item.name;
  return (
    <li className="flex w-14 flex-col items-center gap-0.5" title={title}>
      <ReferenceThumbnail item={item} pick={pick} className="size-12" />
      <span className="w-full truncate text-center text-[10px]">{title}</span>
    </li>
  );
}

export interface ReferenceStripProps {
  plan: VideoGroupReferencePlan | undefined;
  pick: PickText;
}

export function ReferenceStrip({ plan, pick }: ReferenceStripProps) {
  if (!plan) return null;
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="group-reference-plan" data-plan-status={plan.status}>
      <div className="flex items-center gap-2 text-muted-foreground">
        {plan.status === "loading" ? <Loader2 className="size-3 animate-spin" /> : null}
        <span>
          {pick(`本次采用 ${plan.adoptedReferenceAssets.length}`, `Selected ${plan.adoptedReferenceAssets.length}`)}
          {plan.unadoptedReferenceAssets.length ? pick(` · 未采用 ${plan.unadoptedReferenceAssets.length}`, ` · Unselected ${plan.unadoptedReferenceAssets.length}`) : ""}
        </span>
      </div>
      <ul className="flex flex-wrap gap-1">
        {plan.adoptedReferenceAssets.map((item) => (
          <Item key={item.key} item={item} pick={pick} />
        ))}
      </ul>
      {plan.errorMessage ? <p className={cn("whitespace-pre-wrap text-destructive")}>{plan.errorMessage}</p> : null}
    </div>
  );
}
