// The controls the free picture and free video forms share: the mode buttons, the model list's
// failure line and the generate bar with its running count.
import { Button, cn } from "@/lib/ui";

type Pick2 = (zh: string, en: string) => string;

/** One mode pressed at a time. */
export function ModeSwitch<M extends string>(props: { value: M; options: readonly { value: M; label: string }[]; onChange: (mode: M) => void }) {
  return (
    <div className="flex rounded-md border border-border p-0.5" role="radiogroup">
      {props.options.map(({ value, label }) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={props.value === value}
          className={cn("rounded px-3 py-1 text-sm", props.value === value ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent")}
          onClick={() => props.onChange(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function ModelError(props: { error: string; pick: Pick2 }) {
  if (!props.error) return null;
  return <p className="mt-2 text-xs text-destructive">{props.pick(`模型配置加载失败：${props.error}`, `Failed to load model configuration: ${props.error}`)}</p>;
}

/** The generate button and, while tasks run, "running/limit". */
export function GenerateBar(props: { label: string; disabled: boolean; running: number; limit: number; onGenerate: () => void; testId: string }) {
  return (
    <div className="mt-3 flex items-center gap-3">
      <Button onClick={props.onGenerate} disabled={props.disabled} data-testid={props.testId}>
        {props.label}
      </Button>
      {props.running > 0 && <span className="text-xs text-muted-foreground">{`${props.running}/${props.limit}`}</span>}
    </div>
  );
}
