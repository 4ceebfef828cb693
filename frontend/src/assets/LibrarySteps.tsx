// The section's three steps above the cards: identify the assets from the script, draw their
// pictures with a chosen model, and manage the characters' voices. The pipeline's own asset
// section shows them as one compact row.
import { ChevronDown, Loader2 } from "lucide-react";
import type { AssetItem } from "@/lib/assets/items";
import { Checkbox, Select } from "@/lib/forms";
import { modelOptionKey } from "@/lib/tasks/modelOptions";
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Spinner } from "@/lib/ui";
import type { IdentifyKind } from "./identify/identify";
import type { ImageModelChoice } from "./jobs/hooks";
import type { BulkKind } from "./jobs/jobPlan";
import { ta } from "./texts";

const kindWord = (kind: AssetItem["kind"]) => ta(`kind.${kind}`);

export interface IdentifyStep {
  hidden: boolean;
  disabled: boolean;
  menuDisabled: boolean;
  busy: boolean;
  stopping: boolean;
  conflicts(kind: IdentifyKind): boolean;
  identify(kind: IdentifyKind): void;
  stop(): void;
  keepIdentified: boolean;
  setKeepIdentified(keep: boolean): void;
}

export interface PictureStep {
  models: ImageModelChoice;
  disabled: boolean;
  byType: ReadonlyArray<[BulkKind, string]>;
  running(kind: BulkKind): boolean;
  run(kind: BulkKind): void;
  skipExisting: boolean;
  setSkipExisting(skip: boolean): void;
  /** Whether pictures are being drawn, which shows the stop button. */
  drawing: boolean;
  stopPending: boolean;
  stop(): void;
}

export interface VoiceStep {
  disabled: boolean;
  manage(): void;
  missing: readonly { name: string }[];
}

export function LibrarySteps({ compact, identify, pictures, voices }: { compact: boolean; identify: IdentifyStep; pictures: PictureStep; voices: VoiceStep }) {
  const models = pictures.models.loading ? null : pictures.models.options;
  const modelKey = pictures.models.chosen ? modelOptionKey(pictures.models.chosen) : "";
  const title = compact ? "font-medium" : "w-full font-medium";
  return (
    <div className={compact ? "flex flex-wrap items-center gap-4 rounded-lg border p-3 text-sm" : "grid gap-3 text-sm lg:grid-cols-3 [&>div]:flex-wrap [&>div]:rounded-lg [&>div]:border [&>div]:p-3"}>
      <div className={identify.hidden ? "hidden" : "flex items-center gap-2"}>
        <span className={title}>{compact ? ta("section.identify") : ta("section.step1")}</span>
        <Button size="sm" disabled={identify.disabled} onClick={() => identify.identify("all")}>
          {identify.busy ? <Spinner /> : null}
          {ta("section.identifyAll")}
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button size="sm" variant="outline" disabled={identify.menuDisabled}>
              {compact ? ta("section.identifyByType") : ta("section.identifySingly")} <ChevronDown className="size-3" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent>
            {(["character", "scene", "prop"] as const).map((kind) => (
              <DropdownMenuItem key={kind} disabled={identify.conflicts(kind)} onSelect={() => identify.identify(kind)}>
                {kindWord(kind)}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <label className="flex items-center gap-1">
          <Checkbox checked={identify.keepIdentified} onCheckedChange={(v) => identify.setKeepIdentified(v === true)} aria-label={ta("section.keepIdentified")} />
          {ta("section.keepIdentified")}
        </label>
        {identify.busy ? (
          <Button size="sm" variant="outline" disabled={identify.stopping} onClick={identify.stop}>
            {identify.stopping ? ta("section.stopping") : ta("section.stop")}
          </Button>
        ) : null}
      </div>
      <div className="flex items-center gap-2">
        <span className={title}>{compact ? ta("section.images") : ta("section.step2")}</span>
        <div className="w-48">
          <Select
            aria-label={ta("section.model")}
            value={modelKey}
            placeholder={pictures.models.placeholder || undefined}
            options={(models ?? []).map((m) => ({ value: modelOptionKey(m), label: m.name }))}
            onValueChange={pictures.models.choose}
            disabled={!models?.length}
          />
        </div>
        <Button size="sm" disabled={pictures.disabled || pictures.running("all")} onClick={() => pictures.run("all")}>
          {pictures.running("all") ? <Loader2 className="size-3 animate-spin" /> : null}
          {ta("section.generateAll")}
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button size="sm" variant="outline" disabled={pictures.disabled}>
              {compact ? ta("section.byType") : ta("section.generateSingly")} <ChevronDown className="size-3" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent>
            {pictures.byType.map(([kind, label]) => (
              <DropdownMenuItem key={kind} disabled={pictures.running(kind)} onSelect={() => pictures.run(kind)}>
                {label}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <label className="flex items-center gap-1">
          <Checkbox checked={pictures.skipExisting} onCheckedChange={(v) => pictures.setSkipExisting(v === true)} aria-label={compact ? ta("section.skipExisting") : ta("section.skipExistingImages")} />
          {compact ? ta("section.skipExisting") : ta("section.skipExistingImages")}
        </label>
        {pictures.drawing ? (
          <Button size="sm" variant="outline" disabled={pictures.stopPending} onClick={pictures.stop}>
            {pictures.stopPending ? ta("section.stopping") : ta("section.stop")}
          </Button>
        ) : null}
      </div>
      <div className="flex items-center gap-2">
        <span className={title}>{compact ? ta("section.voice") : ta("section.step3")}</span>
        <Button size="sm" variant="outline" disabled={voices.disabled} title={ta("section.voiceHelp")} onClick={voices.manage}>
          {ta("section.manageVoices")}
        </Button>
        {voices.missing.length ? <span className="text-xs text-amber-700">{ta("section.missingVoices", { name: voices.missing[0]!.name, n: voices.missing.length, count: voices.missing.length })}</span> : null}
      </div>
    </div>
  );
}
