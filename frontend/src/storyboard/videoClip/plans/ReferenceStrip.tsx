// A card's references as its plan sees them: what the clip will use, what it leaves out, and why.
import { Loader2 } from "lucide-react";
import type { PickText } from "@/lib/storyboard";
import { cn } from "@/lib/ui";
import type { PlanDisplayItem } from "../referenceTiles/displayItem";
import type { ReferenceOpeners } from "../referenceTiles/openReference";
import { ReferenceTile } from "../referenceTiles/ReferenceTile";
import type { VideoGroupReferencePlan } from "./submission";

/** The unadopted items with those missing a picture first, otherwise in plan order. */
export function orderUnadopted(items: readonly PlanDisplayItem[]): PlanDisplayItem[] {
  return [...items.filter((item) => item.missing), ...items.filter((item) => !item.missing)];
}

export interface ReferenceStripProps {
  plan: VideoGroupReferencePlan | undefined;
  pick: PickText;
  openers?: ReferenceOpeners;
}

export function ReferenceStrip({ plan, pick, openers }: ReferenceStripProps) {
  if (!plan) return null;
  const loading = plan.status === "loading";
  const unadopted = orderUnadopted(plan.unadoptedReferenceAssets);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="group-reference-plan" data-plan-status={plan.status}>
      <div className="flex items-center gap-2 text-muted-foreground">
        {loading ? <Loader2 className="size-3 animate-spin" /> : null}
        <span>
          {pick(`本次采用 ${plan.adoptedReferenceAssets.length}`, `Selected ${plan.adoptedReferenceAssets.length}`)}
          {unadopted.length ? pick(` · 未采用 ${unadopted.length}`, ` · Unselected ${unadopted.length}`) : ""}
        </span>
      </div>
      <ul className="flex flex-wrap items-start gap-1">
        {plan.adoptedReferenceAssets.map((item) => (
          <ReferenceTile key={item.key} item={item} pick={pick} mark={loading ? "calculating" : "adopted"} openers={openers} />
        ))}
        {unadopted.length ? (
          <li className="flex items-center self-stretch px-1 text-[10px] text-muted-foreground" data-testid="reference-unadopted-divider">
            <span className="border-l border-border pl-2">{pick(`未采用 ${unadopted.length}`, `Not used ${unadopted.length}`)}</span>
          </li>
        ) : null}
        {unadopted.map((item) => (
          <ReferenceTile key={item.key} item={item} pick={pick} mark="unadopted" openers={openers} />
        ))}
      </ul>
      {plan.errorMessage ? <p className={cn("whitespace-pre-wrap text-destructive")}>{plan.errorMessage}</p> : null}
    </div>
  );
}
