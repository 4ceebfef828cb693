// The shot editor's references: what the working copy names, with its pictures, videos and voices,
// adding names to the working copy and removing them from the file at once.
import { useMemo, useState } from "react";
import { ProjectsApi } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Field, Select } from "@/lib/forms";
import { buildAbsoluteProjectPath } from "@/lib/paths";
import {
  addDraftName,
  buildShotReferences,
  listSelectableAssets,
  recordWithDraft,
  selectedAssetsOfShot,
  type PickText,
  type StoryboardDraft,
  type StoryboardRecord,
  type StoryboardReferenceItem,
  LinkSeparator,
  TextLinkButton,
} from "@/lib/storyboard";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, DIALOG_LAYERS, toast } from "@/lib/ui";
import { useExclusiveAudio } from "@/lib/exclusiveAudio";
import { openVideoPlayerWindow } from "@/lib/windows/openers";
import type { ReferenceData } from "./referenceData";
import { removeShotReference, type ReferenceStore } from "./referenceEdits";

const KIND_TEXT: Record<string, [string, string]> = { 音色: ["音色", "Voice"], 角色: ["角色", "Character"], 换装: ["换装", "Wardrobe"], 场景: ["场景", "Scene"], 道具: ["道具", "Prop"] };
const kindText = (label: string, pick: PickText) => (KIND_TEXT[label] ? pick(...KIND_TEXT[label]) : label);

// The reference builder's hints and action labels are its Chinese texts; the strip shows them in the interface language.
const HINT_TEXT: Record<string, [string, string]> = {
  未加入资产库: ["未加入资产库", "Not in the asset library"],
  已添加未设计: ["已添加未设计", "Added, not designed yet"],
  "已忽略，可按需添加资产": ["已忽略，可按需添加资产", "Ignored; add the asset if needed"],
  缺少角色主图: ["缺少角色主图", "Character image missing"],
  缺少角色三视图: ["缺少角色三视图", "Character turnaround missing"],
  缺少换装图: ["缺少换装图", "Wardrobe image missing"],
  缺少场景图: ["缺少场景图", "Scene image missing"],
  缺少道具图: ["缺少道具图", "Prop image missing"],
  生角色图: ["生角色图", "Generate character image"],
  生角色主图: ["生角色主图", "Generate character image"],
  生角色三视图: ["生角色三视图", "Generate character turnaround"],
  生场景图: ["生场景图", "Generate scene image"],
  生道具图: ["生道具图", "Generate prop image"],
  生换装图: ["生换装图", "Generate wardrobe image"],
};
const hintText = (text: string, pick: PickText) => (HINT_TEXT[text] ? pick(...HINT_TEXT[text]) : text);

function minutesSeconds(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// One voice preview of the page plays at a time, the asset library's and the other sections' too.
function VoiceButton({ url, pick }: { url: string; pick: PickText }) {
  const { audio, toggle: play } = useExclusiveAudio({ onFail: () => undefined });
  const [length, setLength] = useState<number | null>(null);
  return (
    <>
      <audio ref={audio} src={url} preload="metadata" onLoadedMetadata={(event) => setLength(event.currentTarget.duration)} />
      <Button size="sm" variant="ghost" onClick={play}>
        {pick("播放音色", "Play voice")}
        {length !== null && Number.isFinite(length) ? ` ${minutesSeconds(length)}` : ""}
      </Button>
    </>
  );
}

export interface ReferenceStripProps {
  projectId: string;
  shot: StoryboardRecord;
  draft: StoryboardDraft;
  setDraft: (draft: StoryboardDraft) => void;
  references: ReferenceData;
  projectPath: string | null | undefined;
  pick: PickText;
  status?: Pick<WorkspaceStatusPublisher, "success" | "error">;
  /** After a removal was written; the section reloads. */
  onChanged?: () => void;
  /** Starts the picture generation an item asks for. */
  onAction?: (item: StoryboardReferenceItem) => void;
  /** Whether that generation runs for the item. */
  actionRunning?: (item: StoryboardReferenceItem) => boolean;
  store?: ReferenceStore;
}

export function ReferenceStrip({ projectId, shot, draft, setDraft, references, projectPath, pick, status, onChanged, onAction, actionRunning, store = ProjectsApi }: ReferenceStripProps) {
  const [adding, setAdding] = useState(false);
  const [choice, setChoice] = useState("");
  const [preview, setPreview] = useState<StoryboardReferenceItem | null>(null);
  const [removing, setRemoving] = useState(false);
  const record = useMemo(() => recordWithDraft(shot, draft), [draft, shot]);
  const items = useMemo(
    () =>
      buildShotReferences({
        record,
        assetPayloads: references.payloads,
        imageAssets: references.index.pictures,
        referenceVideoAssets: references.index.referenceVideos,
        voiceAssets: references.index.voices,
        voiceMapping: references.voiceMapping,
        ignoreMap: references.ignores,
        wardrobeEntries: references.wardrobeEntries,
        mainOnly: references.mainOnly,
      }),
    [record, references],
  );
  const selectable = useMemo(() => listSelectableAssets(references.payloads, references.index.pictures, references.wardrobeEntries, pick), [pick, references]);
  const onShot = useMemo(() => new Set(selectedAssetsOfShot(record, selectable, pick).map((asset) => asset.id)), [pick, record, selectable]);
  const offered = selectable.filter((asset) => !onShot.has(asset.id));

  const openAdd = () => {
    if (selectable.length === 0) toast.info(pick("当前没有可用的参考图资产", "No reference assets available"));
    else if (offered.length === 0) toast.info(pick("当前分镜已包含所有可用参考图资产", "This shot already has every available reference asset"));
    else {
      setChoice(offered[0].id);
      setAdding(true);
    }
  };
  const add = () => {
    const asset = offered.find((candidate) => candidate.id === choice);
    if (!asset) return;
    setDraft(addDraftName(draft, asset.kind, asset.name));
    toast.success(pick(`已加入当前编辑，保存分镜后生效：${asset.displayName}`, `Added to this edit. Save the shot to apply: ${asset.displayName}`));
    setAdding(false);
  };
  const remove = async (item: StoryboardReferenceItem) => {
    if (removing) return;
    setRemoving(true);
    try {
      const outcome = await removeShotReference({ store, projectId, shot, draft, item, setDraft, pick });
      if (outcome.kind === "removed") {
        toast.success(outcome.message);
        status?.success(outcome.status, outcome.detail);
        onChanged?.();
      } else if (outcome.kind === "failed") {
        toast.error(outcome.message);
        status?.error(outcome.status, outcome.error);
      } else toast.info(outcome.message);
    } finally {
      setRemoving(false);
    }
  };
  const playVideo = async (item: StoryboardReferenceItem) => {
    if (!projectPath) {
      toast.error(pick("项目路径为空，无法播放角色参考视频", "The project path is empty, so the reference video cannot be played"));
      return;
    }
    const videos = references.index.referenceVideos;
    const playlist = videos.map((video) => ({
      source: buildAbsoluteProjectPath({ projectPath }, video.relativePath),
      isLocalFile: true,
      title: pick(`角色参考视频 - ${video.name}`, `Character reference video - ${video.name}`),
      localPath: buildAbsoluteProjectPath({ projectPath }, video.relativePath),
      resourceUrl: video.relativePath,
    }));
    const index = Math.max(0, videos.findIndex((video) => video.relativePath === item.videoAsset?.relativePath));
    try {
      await openVideoPlayerWindow({ ...playlist[index], currentIndex: index, playlistItems: playlist });
    } catch (error) {
      toast.error(pick(`角色参考视频播放失败：${errorText(error)}`, `Failed to play the reference video: ${errorText(error)}`));
    }
  };

  return (
    <div className="flex flex-col gap-2" data-testid="reference-strip">
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">{pick("角色/换装/场景和道具", "Assets")}</span>
        <Button size="sm" variant="outline" onClick={openAdd}>
          {pick("添加参考图", "Add asset")}
        </Button>
      </div>
      {items.length === 0 ? (
        <p className="text-sm text-muted-foreground">{pick("当前分镜还未找到场景 / 道具 / 角色 / 换装参考图。", "No scene, prop, character, or wardrobe references found for this shot.")}</p>
      ) : (
        <div className="grid grid-cols-4 gap-2">
          {items.map((item) => {
            const running = actionRunning?.(item) ?? false;
            const poster = item.videoAsset && "posterUrl" in item.videoAsset ? String((item.videoAsset as { posterUrl?: string }).posterUrl ?? "") : "";
            return (
              <div key={item.id} className="flex flex-col gap-1 rounded border border-border p-2 text-xs" data-reference-id={item.id}>
                <button
                  type="button"
                  className="flex aspect-video items-center justify-center overflow-hidden rounded bg-muted text-center text-muted-foreground"
                  onClick={() => (item.videoAsset && !item.voiceOnly ? void playVideo(item) : item.imageAsset ? setPreview(item) : undefined)}
                >
                  {item.videoAsset && !item.voiceOnly ? (
                    poster ? <img src={poster} alt="" className="size-full object-cover" /> : <video src={item.videoAsset.previewUrl} muted preload="metadata" className="size-full object-cover" />
                  ) : item.imageAsset ? (
                    <img src={item.imageAsset.previewUrl} alt="" className="size-full object-cover" />
                  ) : (
                    <span className="whitespace-pre-line px-1" data-testid="reference-missing">
                      {running
                        ? item.action?.type === "wardrobe-image"
                          ? pick("正在生成\n请稍候", "Generating\nPlease wait")
                          : pick("图片生成中\n请稍候", "Generating image\nPlease wait")
                        : item.missingHint
                          ? hintText(item.missingHint, pick)
                          : pick("未找到参考图", "No reference image")}
                    </span>
                  )}
                </button>
                <div className="flex flex-wrap items-center gap-1">
                  <span className="rounded bg-secondary px-1">{kindText(item.kindLabel, pick)}</span>
                  <span className="truncate font-medium" data-member-content>
                    {item.displayName}
                  </span>
                  {item.videoAsset && !item.voiceOnly ? <span className="rounded bg-secondary px-1">{pick("视频", "Video")}</span> : null}
                </div>
                <div className="flex flex-wrap items-center gap-1">
                  {!item.voiceOnly ? (
                    <TextLinkButton tone="danger" disabled={removing} onClick={() => void remove(item)}>
                      {pick("删除参考图", "Delete reference")}
                    </TextLinkButton>
                  ) : null}
                  {!item.voiceOnly && item.action && onAction ? <LinkSeparator /> : null}
                  {item.action && onAction ? (
                    <TextLinkButton tone="primary" disabled={running} onClick={() => onAction(item)}>
                      {running ? pick("生成中...", "Generating...") : hintText(item.action.label, pick)}
                    </TextLinkButton>
                  ) : null}
                  {item.voiceAsset ? <VoiceButton url={item.voiceAsset.previewUrl} pick={pick} /> : null}
                </div>
              </div>
            );
          })}
        </div>
      )}
      <Dialog open={adding} onOpenChange={(open) => !open && setAdding(false)}>
        <DialogContent layer="nested" className="max-w-md">
          <DialogTitle>{pick("添加参考图", "Add reference assets")}</DialogTitle>
          <DialogDescription>
            {pick("选择项目中已有的角色、换装、场景或道具资产，添加后会写入当前分镜脚本。", "Choose existing character, wardrobe, scene, or prop assets from the project. They will be written into the current storyboard script after being added.")}
          </DialogDescription>
          {offered.length === 0 ? (
            <p className="text-sm text-muted-foreground">{pick("当前没有可添加的参考图资产。", "No reference assets are available to add.")}</p>
          ) : (
            <Field label={pick("参考资产", "Reference asset")}>
              <Select
                value={choice}
                onValueChange={setChoice}
                placeholder={pick("选择角色 / 换装 / 场景 / 道具", "Choose character / wardrobe / scene / prop")}
                options={offered.map((asset) => ({ value: asset.id, label: `${asset.group}${pick("：", ": ")}${asset.displayName}` }))}
              />
            </Field>
          )}
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setAdding(false)}>
              {pick("取消", "Cancel")}
            </Button>
            <Button disabled={!offered.some((asset) => asset.id === choice)} onClick={add}>
              {pick("添加", "Add")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
      <Dialog open={preview !== null} onOpenChange={(open) => !open && setPreview(null)}>
        <DialogContent zIndex={DIALOG_LAYERS.nested} className="max-w-3xl" aria-describedby={undefined}>
          <DialogTitle>{preview ? `${kindText(preview.kindLabel, pick)}｜${preview.displayName}` : pick("参考图预览", "Reference preview")}</DialogTitle>
          {preview?.imageAsset ? <img src={preview.imageAsset.previewUrl} alt="" className="max-h-[70vh] w-full object-contain" /> : null}
          <div className="flex justify-end">
            <Button variant="outline" onClick={() => setPreview(null)}>
              {pick("关闭", "Close")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}
