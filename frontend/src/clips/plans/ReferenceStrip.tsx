// A card's references as its plan sees them: what the clip will use, what it leaves out, and why.
import { Loader2 } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import type { PickText } from "@/lib/storyboard";
import { cn, hideNativeScrollbar, HorizontalScrollbar } from "@/lib/ui";
import type { PlanDisplayItem } from "../referenceTiles/displayItem";
import type { ReferenceOpeners } from "../referenceTiles/openReference";
import { ReferenceTile } from "../referenceTiles/ReferenceTile";
import { isLimitMessage } from "./referencePlan";
import type { VideoGroupReferencePlan } from "./submission";

/** The unadopted items with those missing a picture first, otherwise in plan order. */
export function orderUnadopted(items: readonly PlanDisplayItem[]): PlanDisplayItem[] {
  return [...items.filter((item) => item.missing), ...items.filter((item) => !item.missing)];
}

export interface ReferenceStripProps {
  plan: VideoGroupReferencePlan | undefined;
  pick: PickText;
  openers?: ReferenceOpeners;
  /** "View all": opens the group's prompt editor. */
  onViewAll?(): void;
}

/** Arrows step by 35 % of the strip (at least 80 px); Home and End jump to the ends. */
function scrollByKey(event: KeyboardEvent<HTMLElement>) {
  const strip = event.currentTarget;
  const step = Math.max(80, strip.clientWidth * 0.35);
  const target =
    event.key === "ArrowRight" ? strip.scrollLeft + step
    : event.key === "ArrowLeft" ? strip.scrollLeft - step
    : event.key === "Home" ? 0
    : event.key === "End" ? strip.scrollWidth
    : null;
  if (target === null) return;
  event.preventDefault();
  strip.scrollTo({ left: Math.max(0, Math.min(target, strip.scrollWidth - strip.clientWidth)) });
}

export function ReferenceStrip({ plan, pick, openers, onViewAll }: ReferenceStripProps) {
  const scroller = useRef<HTMLUListElement>(null);
  if (!plan) return null;
  const loading = plan.status === "loading";
  const adopted = plan.adoptedReferenceAssets;
  const unadopted = orderUnadopted(plan.unadoptedReferenceAssets);
  const empty = !adopted.length && !unadopted.length;
  return (
    <section className="flex flex-col gap-1 text-xs" data-testid="group-reference-plan" data-plan-status={plan.status}>
      <div className="flex items-center gap-2 text-muted-foreground">
        <h4 className="font-medium" data-testid="group-reference-heading">{pick(`参考文件(${adopted.length})`, `References (${adopted.length})`)}</h4>
        {loading ? <Loader2 className="size-3 animate-spin" /> : null}
        {onViewAll ? (
          <button type="button" className="ml-auto text-primary hover:underline" onClick={onViewAll} data-testid="group-reference-view-all">
            {pick("查看全部", "View all")}
          </button>
        ) : null}
      </div>
      {plan.status === "error" ? (
        <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 p-2" data-testid="group-reference-error">
          <p className="font-medium text-destructive">
            {isLimitMessage(plan.errorMessage) ? pick("参考素材超限", "Reference limits exceeded") : pick("参考机制计算失败", "Reference planning failed")}
          </p>
          {plan.errorMessage ? <p className="mt-1 whitespace-pre-wrap break-words">{plan.errorMessage}</p> : null}
        </div>
      ) : null}
      {empty ? (
        plan.status === "error" ? null : (
          <p className="text-muted-foreground" data-testid="group-reference-empty">
            {loading ? pick("正在计算实际提交素材…", "Calculating submitted references…") : pick("暂无参考文件", "No references yet")}
          </p>
        )
      ) : (
        <div className="flex flex-col gap-1">
          <ul
            ref={scroller}
            className={cn("flex items-start gap-1 overflow-x-auto outline-none focus-visible:ring-1 focus-visible:ring-ring", hideNativeScrollbar)}
            tabIndex={0}
            onKeyDown={scrollByKey}
            aria-label={pick("参考文件", "References")}
            data-testid="group-reference-scroller"
          >
            {adopted.map((item) => (
              <ReferenceTile key={item.key} item={item} pick={pick} mark={loading ? "calculating" : "adopted"} openers={openers} />
            ))}
            {unadopted.length ? (
              <li className="flex shrink-0 items-center self-stretch px-1 text-[10px] text-muted-foreground" data-testid="reference-unadopted-divider">
                <span className="border-l border-border pl-2">{pick(`未采用 ${unadopted.length}`, `Not used ${unadopted.length}`)}</span>
              </li>
            ) : null}
            {unadopted.map((item) => (
              <ReferenceTile key={item.key} item={item} pick={pick} mark="unadopted" openers={openers} />
            ))}
          </ul>
          <HorizontalScrollbar target={scroller} data-testid="group-reference-scrollbar" />
        </div>
      )}
      {plan.status !== "error" && plan.errorMessage ? <p className="whitespace-pre-wrap text-destructive">{plan.errorMessage}</p> : null}
    </section>
  );
}
