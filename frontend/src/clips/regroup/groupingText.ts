// The text form of a grouping: what the group editor shows, validates and saves.
import { episodeLabel } from "@/lib/storyboard/shotIds";
import { videoGroupFileName } from "@/lib/storyboard/files";
import { groupDurationSeconds } from "@/lib/storyboard/videoGroupMap";
import type { PickText } from "@/lib/storyboard/values";
import type { ClipShotLike } from "../grouping/types";

export interface EditableGroup {
  reason: string;
  sceneIds: string[];
}

export interface EditablePart {
  partNum: number;
  groups: EditableGroup[];
}

export interface GroupPayloadEntry {
  group: string[];
  reason?: string;
}

export type PartPayload = Record<string, GroupPayloadEntry>;

const shotNumber = (id: string) => {
  const match = /SC(\d+)$/i.exec(id.trim());
  return match ? Number.parseInt(match[1], 10) : Number.NaN;
};

/** Shot order within a part: by shot number, then the id text. */
export const compareByShotNumber = (a: string, b: string) => {
  const left = shotNumber(a);
  const right = shotNumber(b);
  if (Number.isFinite(left) && Number.isFinite(right) && left !== right) return left - right;
  return a.localeCompare(b);
};

function secondsOf(sceneIds: readonly string[], durations: ReadonlyMap<string, number>): number {
  return groupDurationSeconds(sceneIds.map((id) => durations.get(id.toUpperCase()) ?? 0));
}

/** Seconds at the nearest two-decimal value, without trailing zeros. */
export const roundedSeconds = (seconds: number) => String(Number(seconds.toFixed(2)));

export function shotDurations(shots: readonly ClipShotLike[]): Map<string, number> {
  return new Map(shots.map((shot) => [shot.sceneId.toUpperCase(), shot.duration]));
}

/**
 * The grouping as text. The first text follows the interface language; after an edit in the
 * visual editor it is rebuilt in the Chinese form with rounded seconds.
 */
export function groupingText(parts: readonly EditablePart[], shots: readonly ClipShotLike[], pick: PickText, rebuilt = false): string {
  const durations = shotDurations(shots);
  const english = !rebuilt && pick("zh", "en") === "en";
  return parts
    .map((part) => {
      const file = videoGroupFileName(part.partNum);
      const lines = [english ? `${episodeLabel(part.partNum)} (${file})` : `${episodeLabel(part.partNum)}（${file}）`];
      part.groups
        .filter((group) => group.sceneIds.length > 0)
        .forEach((group, index) => {
          const total = secondsOf(group.sceneIds, durations);
          const seconds = rebuilt ? roundedSeconds(total) : String(total);
          const reason = group.reason.trim();
          if (english) lines.push(`Group ${index + 1} (${seconds}s): ${group.sceneIds.join(", ")}${reason ? ` | Reason: ${reason}` : ""}`);
          else lines.push(`第${index + 1}组（${seconds}秒）：${group.sceneIds.join("、")}${reason ? ` ｜ 理由：${reason}` : ""}`);
        });
      return lines.join("\n");
    })
    .join("\n\n");
}

const NUMERAL_VALUES: Record<string, number> = { 零: 0, 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };

/** A group number written in digits or in Chinese numerals up to 99; anything else reads 0. */
export function readGroupNumber(text: string): number {
  const value = text.trim();
  if (/^\d+$/.test(value)) return Number.parseInt(value, 10);
  if (value === "十") return 10;
  let match = /^十([一二三四五六七八九])$/.exec(value);
  if (match) return 10 + NUMERAL_VALUES[match[1]];
  match = /^([一二三四五六七八九])十([一二三四五六七八九])?$/.exec(value);
  if (match) return NUMERAL_VALUES[match[1]] * 10 + (match[2] ? NUMERAL_VALUES[match[2]] : 0);
  if (value.length === 1 && value in NUMERAL_VALUES) return NUMERAL_VALUES[value];
  return 0;
}

const HEADER = /^EP(\d+)\s*(?:[（(][^）)]*[）)])?$/i;
const GROUP_LINE = /^(?:第\s*([^组]*?)\s*组|group\s*(\d+))\s*(?:[（(]\s*\d+(?:\.\d+)?\s*(?:秒|seconds|secs|sec|s)\s*[）)])?\s*[：:](.*)$/i;
const REASON_CUT = /\s*[|｜]\s*(?:理由|Reason)\s*[:：]\s*/i;

interface ParsedGroup {
  number: number;
  sceneIds: string[];
  reason: string;
}

export interface ParsedGrouping {
  payloads: Record<number, PartPayload>;
  messages: string[];
}

export function parseGroupingText(text: string, editableParts: readonly number[], shots: readonly ClipShotLike[], pick: PickText = (zh) => zh): ParsedGrouping {
  const messages: string[] = [];
  const editable = new Set(editableParts);
  const shotsByPart = new Map<number, Map<string, string>>();
  for (const shot of shots) {
    const ids = shotsByPart.get(shot.partNum) ?? new Map<string, string>();
    ids.set(shot.sceneId.toUpperCase(), shot.sceneId);
    shotsByPart.set(shot.partNum, ids);
  }
  const groupsByPart = new Map<number, ParsedGroup[]>();
  let part = 0;
  String(text ?? "")
    .split(/\r?\n/)
    .forEach((raw, index) => {
      const lineNumber = index + 1;
      const line = raw.trim();
      if (!line) return;
      const header = HEADER.exec(line);
      if (header) {
        const number = Number.parseInt(header[1], 10);
        if (editable.has(number)) part = number;
        else {
          messages.push(pick(`第 ${lineNumber} 行的 ${episodeLabel(number)} 不在当前可编辑范围内。`, `Line ${lineNumber}: ${episodeLabel(number)} is not one of the editable episodes.`));
          part = 0;
        }
        return;
      }
      if (!part) {
        messages.push(pick(`第 ${lineNumber} 行缺少分片标题，请先写 EPxx 标题。`, `Line ${lineNumber} has no episode heading. Write an EPxx heading first.`));
        return;
      }
      const ep = episodeLabel(part);
      const match = GROUP_LINE.exec(line);
      if (!match) {
        messages.push(pick(`${ep} 第 ${lineNumber} 行格式无法解析，请使用“第1组（8秒）：EP01_SC01、EP01_SC02”。`, `${ep} line ${lineNumber} cannot be read. Use “Group 1 (8s): EP01_SC01, EP01_SC02”.`));
        return;
      }
      const number = match[2] !== undefined ? Number.parseInt(match[2], 10) : readGroupNumber(match[1] ?? "");
      if (!number) {
        messages.push(pick(`${ep} 第 ${lineNumber} 行分组编号无法解析。`, `${ep} line ${lineNumber}: the group number cannot be read.`));
        return;
      }
      const [idText, ...reasons] = match[3].split(REASON_CUT);
      const reason = reasons.join(" | Reason: ").trim();
      const ids = idText
        .split(/[、,，\s]+/)
        .map((id) => id.trim())
        .filter(Boolean);
      const list = groupsByPart.get(part) ?? [];
      groupsByPart.set(part, list);
      if (!ids.length) {
        messages.push(pick(`${ep} 第${number}组没有填写分镜编号。`, `${ep} group ${number} lists no shot IDs.`));
        list.push({ number, sceneIds: [], reason });
        return;
      }
      const known = shotsByPart.get(part) ?? new Map<string, string>();
      const sceneIds: string[] = [];
      let valid = true;
      for (const id of ids) {
        const canonical = known.get(id.toUpperCase());
        if (!canonical) {
          messages.push(pick(`${ep} 第${number}组中的分镜不属于当前分片：${id}`, `${ep} group ${number} lists a shot of another episode: ${id}`));
          valid = false;
        } else sceneIds.push(canonical);
      }
      list.push({ number, sceneIds: valid ? sceneIds : [], reason });
    });

  const payloads: Record<number, PartPayload> = {};
  for (const partNum of [...editable].sort((a, b) => a - b)) {
    const ep = episodeLabel(partNum);
    const groups = groupsByPart.get(partNum) ?? [];
    const payload: PartPayload = {};
    payloads[partNum] = payload;
    if (!groups.length) {
      messages.push(pick(`${ep} 没有可保存的分组内容。`, `${ep} has no groups to save.`));
      continue;
    }
    const numbers = new Set<number>();
    const placed = new Map<string, number>();
    for (const group of groups) {
      if (numbers.has(group.number)) {
        messages.push(pick(`${ep} 的分组编号重复：第${group.number}组`, `${ep} repeats a group number: group ${group.number}`));
        continue;
      }
      numbers.add(group.number);
      if (!group.sceneIds.length) continue;
      let ok = true;
      const inGroup = new Set<string>();
      for (const id of group.sceneIds) {
        const key = id.toUpperCase();
        if (inGroup.has(key)) {
          messages.push(pick(`${ep} 第${group.number}组重复填写分镜：${id}`, `${ep} group ${group.number} lists a shot twice: ${id}`));
          ok = false;
          continue;
        }
        inGroup.add(key);
        const earlier = placed.get(key);
        if (earlier !== undefined) {
          messages.push(pick(`${ep} 第${group.number}组中的分镜已在第${earlier}组出现：${id}`, `${ep} group ${group.number} lists a shot already in group ${earlier}: ${id}`));
          ok = false;
        }
      }
      for (const id of group.sceneIds) if (!placed.has(id.toUpperCase())) placed.set(id.toUpperCase(), group.number);
      if (!ok) continue;
      const numbersInOrder = group.sceneIds.map(shotNumber);
      const consecutive = numbersInOrder.length === 1 || numbersInOrder.every((value, i) => Number.isFinite(value) && (i === 0 || value === numbersInOrder[i - 1] + 1));
      if (!consecutive) {
        messages.push(pick(`${ep} 第${group.number}组的分镜不是连续分镜。`, `${ep} group ${group.number} has shots that are not consecutive.`));
        continue;
      }
      payload[String(group.number)] = group.reason ? { group: group.sceneIds, reason: group.reason } : { group: group.sceneIds };
    }
    const left = [...(shotsByPart.get(partNum) ?? new Map<string, string>()).values()].filter((id) => !placed.has(id.toUpperCase())).sort(compareByShotNumber);
    if (left.length) messages.push(pick(`${ep} 还有未分组分镜：${left.join("、")}`, `${ep} has shots in no group: ${left.join(", ")}`));
  }
  return { payloads, messages: [...new Set(messages)] };
}
