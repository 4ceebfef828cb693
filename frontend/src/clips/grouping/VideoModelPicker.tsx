// The video model field of the clip section: each option with its icon, name and description.
import { Clapperboard, Loader2 } from "lucide-react";
import type { PickText } from "@/lib/storyboard/values";
import type { VideoModelOption } from "./models";

export interface VideoModelPickerProps {
  options: ReadonlyArray<Pick<VideoModelOption, "key" | "name" | "description">>;
  value: string;
  loading: boolean;
  disabled?: boolean;
  pick: PickText;
  onChange(key: string): void;
}

export function VideoModelPicker({ options, value, loading, disabled, pick, onChange }: VideoModelPickerProps) {
  const current = options.find((option) => option.key === value) ?? options[0];
  return (
    <label className="flex flex-col gap-1 text-xs">
      <span className="font-medium">{pick("视频模型", "Video model")}</span>
      <span className="flex items-center gap-2">
        {loading ? <Loader2 aria-hidden className="size-4 animate-spin text-muted-foreground" /> : <Clapperboard aria-hidden className="size-4 text-muted-foreground" />}
        <select
          className="h-8 min-w-56 rounded-md border border-border bg-background px-2 text-sm"
          value={current?.key ?? ""}
          disabled={loading || !options.length || disabled}
          onChange={(event) => onChange(event.target.value)}
          data-testid="video-clip-model"
        >
          {loading ? <option value="">{pick("正在获取模型", "Loading models")}</option> : null}
          {!loading && !options.length ? <option value="">{pick("模型配置未加载", "Model config not loaded")}</option> : null}
          {options.map((option) => (
            <option key={option.key} value={option.key} title={option.description}>
              {option.description ? `${option.name} · ${option.description}` : option.name}
            </option>
          ))}
        </select>
      </span>
    </label>
  );
}
