// One card of the asset library, redrawn only when what it shows changed.
import { memo } from "react";
import type { AssetItem } from "@/lib/assets/items";
import { AssetCard, type CardAction, type PictureState } from "./AssetCard";
import type { ListEntry } from "./librarySectionState";
import { CardVoiceArea, type VoiceStatus } from "./voices";

export const IDLE_VOICE: VoiceStatus = { state: "idle" };

export interface CardHandlers {
  action(action: CardAction, item: AssetItem, entry: ListEntry): void;
  preview(path: string, label: string, name: string): void;
}

interface LibraryCardProps {
  entry: ListEntry;
  projectPath: string;
  mainOnly: boolean;
  busy: boolean;
  refining: boolean;
  voiceStatus: VoiceStatus;
  voiceVersion: number;
  main: PictureState;
  turnaround?: PictureState;
  videoVersion: number;
  handlers: CardHandlers;
}

const samePicture = (a: PictureState | undefined, b: PictureState | undefined) =>
  a === b || (!!a && !!b && a.path === b.path && a.version === b.version && a.generating === b.generating && a.error === b.error);

const sameCard = (a: LibraryCardProps, b: LibraryCardProps) =>
  a.entry === b.entry &&
  a.projectPath === b.projectPath &&
  a.mainOnly === b.mainOnly &&
  a.busy === b.busy &&
  a.refining === b.refining &&
  a.voiceStatus === b.voiceStatus &&
  a.voiceVersion === b.voiceVersion &&
  a.videoVersion === b.videoVersion &&
  a.handlers === b.handlers &&
  samePicture(a.main, b.main) &&
  samePicture(a.turnaround, b.turnaround);

export const LibraryCard = memo(function LibraryCard({ entry, projectPath, mainOnly, busy, refining, voiceStatus, voiceVersion, main, turnaround, videoVersion, handlers }: LibraryCardProps) {
  const voiceBusy = entry.item.kind === "character" && (voiceStatus.state === "queued" || voiceStatus.state === "running");
  return (
    <AssetCard
      item={entry.item}
      source={entry.source}
      placeholder={entry.placeholder}
      projectPath={projectPath}
      mainOnly={mainOnly}
      busy={busy}
      refining={refining}
      voiceBusy={voiceBusy}
      pictures={{ main, turnaround }}
      onAction={(action, item) => handlers.action(action, item, entry)}
      onPreview={(path, label) => handlers.preview(path, label, entry.item.name)}
      videoVersion={videoVersion}
      renderVoice={(item) => <CardVoiceArea status={voiceStatus} voicePath={item.voicePath ? `${projectPath.replace(/[\\/]+$/, "")}/${item.voicePath}` : null} version={voiceVersion} />}
    />
  );
}, sameCard);
