// The rows shown under an asset: every descriptive key of its record with a readable label.
import { isObject } from "./values";

export interface DetailRow {
  label: string;
  value: string;
}

const HIDDEN_KEYS = new Set([
  "name",
  "名称",
  "名字",
  "clothing",
  "服装",
  "voice_required",
  "是否需要配音",
  "manual_reference_upload_required",
  "reference_input_mode",
  "reference_image_source",
]);

const LABELS: Record<string, string> = {
  background: "背景",
  description: "描述",
  detail_description: "详细描述",
  detailDescription: "详细描述",
  appearance: "外观",
  clothing: "服装",
  personality: "性格",
  identity: "身份",
  occupation: "职业",
  age: "年龄",
  gender: "性别",
  is_human_shape: "是否人形",
  type: "类型",
  anchor: "空间锚点",
  status: "状态",
  group: "所属场景",
  from_sc: "起始分镜",
  to_sc: "结束分镜",
};

function rankOf(label: string): number {
  if (label === "背景") return 0;
  if (label === "描述" || label === "详细描述") return 1;
  return 2;
}

function detailValue(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value.trim();
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  if (typeof value === "boolean") return value ? "是" : "否";
  if (Array.isArray(value)) return value.map(detailValue).filter(Boolean).join("、");
  if (isObject(value)) {
    return Object.entries(value)
      .map(([key, item]) => [key, detailValue(item)])
      .filter(([, item]) => item)
      .map(([key, item]) => `${key}：${item}`)
      .join("；");
  }
  return "";
}

export function assetDetailRows(record: unknown): DetailRow[] {
  if (!isObject(record)) return [];
  const rows: DetailRow[] = [];
  for (const [key, raw] of Object.entries(record)) {
    if (HIDDEN_KEYS.has(key)) continue;
    const value = detailValue(raw);
    if (value) rows.push({ label: LABELS[key] ?? key, value });
  }
  // A stable sort keeps the record's own order within each rank.
  return rows.map((row, index) => ({ row, index })).sort((a, b) => rankOf(a.row.label) - rankOf(b.row.label) || a.index - b.index).map(({ row }) => row);
}
