// The import panel: the script text with its split markers, the split method, optional processing
// (optimise, translate) and the apply button.
import { ChevronDown, FileText, Languages, Sparkles } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Dialog, DialogContent, DialogDescription, DialogTitle, Button, FullScreenPanel, cn } from "@/lib/ui";
// The control alone: the form kit (and its schema library) stays out of the first view.
import { Select } from "@/lib/forms/select";
import { MarkedTextEditor } from "./MarkedTextEditor";
import { TRANSLATION_LANGUAGES, useScriptLanguage, type Pick } from "./language";
import { MAX_SPLIT_LENGTH, MIN_SPLIT_LENGTH, measureText, unitWord, type SplitMode } from "./scriptText";

export interface ImportPanelState {
  open: boolean;
  text: string;
  append: boolean;
  sourcePath: string;
  splitMode: SplitMode;
  splitLength: number;
  lengthInserted: boolean;
  message: string;
  completed: boolean;
  processingOpen: boolean;
}

export interface ScriptImportPanelProps {
  state: ImportPanelState;
  processing: boolean;
  optimizing: boolean;
  translating: boolean;
  translateOpen: boolean;
  translateLanguage: string;
  onClose(): void;
  onTextChange(text: string): void;
  onSplitMode(mode: SplitMode): void;
  onSplitLength(value: unknown): void;
  onEpisodeSplit(): void;
  onLengthSplit(): void;
  onProcessingOpen(open: boolean): void;
  onChangeFile(): void;
  onOptimize(): void;
  onTranslateOpen(open: boolean): void;
  onTranslateLanguage(value: string): void;
  onTranslate(): void;
  onApply(): void;
}

function MethodChoice({
  id,
  active,
  title,
  hint,
  onChoose,
  disabled,
  children,
}: {
  id: SplitMode;
  active: boolean;
  title: string;
  hint: string;
  onChoose(mode: SplitMode): void;
  disabled: boolean;
  children?: ReactNode;
}) {
  return (
    <div data-split-method={id} className={cn("rounded-lg border p-3", active ? "border-primary bg-primary/5" : "border-border")}>
      <label className="flex cursor-pointer items-start gap-2">
        <input type="radio" className="mt-1" checked={active} disabled={disabled} onChange={() => onChoose(id)} />
        <span>
          <span className="block text-sm font-medium">{title}</span>
          <span className="block text-xs text-muted-foreground">{hint}</span>
        </span>
      </label>
      {active && children && <div className="mt-3 grid gap-2">{children}</div>}
    </div>
  );
}

// A length in range is stored as it is typed; anything else waits as typed until the field is left
// or Enter is pressed, and is then stored clamped.
function SplitLengthInput({ label, value, disabled, onCommit }: { label: string; value: number; disabled: boolean; onCommit(value: unknown): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = (text: string) => {
    setDraft(null);
    onCommit(text);
  };
  return (
    <input
      type="number"
      aria-label={label}
      className="h-8 w-24 rounded-md border border-border bg-background px-2 text-sm"
      min={MIN_SPLIT_LENGTH}
      max={MAX_SPLIT_LENGTH}
      step={100}
      value={draft ?? String(value)}
      disabled={disabled}
      onChange={(event) => {
        const n = Number(event.target.value);
        if (Number.isInteger(n) && n >= MIN_SPLIT_LENGTH && n <= MAX_SPLIT_LENGTH) commit(event.target.value);
        else setDraft(event.target.value);
      }}
      onBlur={(event) => draft !== null && commit(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") commit(event.currentTarget.value);
      }}
    />
  );
}

export function ScriptImportPanel(props: ScriptImportPanelProps) {
  const { state, processing, optimizing, translating } = props;
  const { ui, p, numberFormat } = useScriptLanguage();
  const measure = measureText(state.text);
  const busy = processing || optimizing || translating;
  const hasSource = state.sourcePath !== "";
  const unit = state.text.trim() ? unitWord(measure.countUnit, ui) : ui === "en" ? "words" : unitWord(measure.countUnit, ui);
  const countText =
    ui === "en"
      ? `${numberFormat(measure.wordCount)} ${measure.countUnit === "word" ? "words" : "chars"}`
      : `共${numberFormat(measure.wordCount)}${unitWord(measure.countUnit, "zh")}`;
  const title = hasSource ? p("确认拆分方式", "Confirm Split Method") : state.append ? p("追加剧本", "Append Script") : p("输入剧本", "Enter Script");
  const applyDisabled = busy || !state.text.trim() || (hasSource && !state.splitMode);
  const fileName = state.sourcePath.split(/[\\/]/).pop() || state.sourcePath;

  const episodeControls = (
    <>
      <p className="text-xs text-muted-foreground">
        {p("标题前的内容会保留为背景信息，并自动插入分割标记。", "Text before the first title is kept as background information, and split markers are inserted automatically.")}
      </p>
      <Button size="sm" variant="outline" className="justify-self-start" disabled={busy} onClick={props.onEpisodeSplit}>
        {p("自动分集分拆", "Auto Split Episodes")}
      </Button>
    </>
  );
  const lengthControls = (
    <>
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span>{p("每", "Every")}</span>
        <SplitLengthInput label={p("分割字数", "Split length")} value={state.splitLength} disabled={busy} onCommit={props.onSplitLength} />
        <span>{ui === "en" ? `${unit}, insert a marker` : `${unit}插入分割标记`}</span>
      </div>
      <p className="text-xs text-muted-foreground">
        {p("系统会尽量在指定字数之后的换行处插入标记。", "A marker is inserted at the first line break after the target length when possible.")}
      </p>
      <Button size="sm" variant="outline" className="justify-self-start" disabled={busy} onClick={props.onLengthSplit}>
        {p("按字数分割", "Split by Word Count")}
      </Button>
    </>
  );
  const methods = (
    <>
      <MethodChoice
        id="episode"
        active={state.splitMode === "episode"}
        disabled={busy}
        title={p("按集标题拆分", "By Episode Title")}
        hint={p("识别“第一集”“第二集”“EP01”等标题", "Detect titles such as Episode 1 or EP01")}
        onChoose={props.onSplitMode}
      >
        {episodeControls}
      </MethodChoice>
      <MethodChoice
        id="length"
        active={state.splitMode === "length"}
        disabled={busy}
        title={p("按字数分割", "By Word Count")}
        hint={p("按段落合并，适合没有集标题的长剧本", "Merge paragraphs in long scripts without episode titles")}
        onChoose={props.onSplitMode}
      >
        {lengthControls}
      </MethodChoice>
    </>
  );
  const optimizeLabel = hasSource ? p("经典优化", "Optimize") : p("剧本经典优化", "Optimize Script");
  const translateLabel = hasSource ? p("剧本翻译", "Translate") : p("剧本翻译", "Translate Script");
  const processingButtons = (
    <div className="flex flex-wrap gap-2">
      <Button size="sm" variant="outline" disabled={busy} onClick={props.onOptimize}>
        <Sparkles className="size-3.5" aria-hidden />
        {optimizing ? p("优化中...", "Optimizing...") : optimizeLabel}
      </Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => props.onTranslateOpen(true)}>
        <Languages className="size-3.5" aria-hidden />
        {translateLabel}
      </Button>
    </div>
  );
  const editor = (
    <MarkedTextEditor
      className="min-h-[360px] flex-1"
      label={p("文本内容", "Script Text")}
      value={state.text}
      disabled={busy}
      placeholder={p(
        "请输入剧本内容，可使用“自动按集分拆”或“按字数插入分割标记”后应用到项目",
        "Enter script content. You can auto split by episode or insert markers by word count before applying it.",
      )}
      onChange={props.onTextChange}
    />
  );
  const message = state.message ? (
    <p data-testid="script-split-message" className={cn("text-sm", state.completed ? "text-emerald-600 dark:text-emerald-400" : "text-amber-600 dark:text-amber-400")}>
      {state.message}
    </p>
  ) : null;

  const footer = (
    <>
      {hasSource && !state.splitMode && <span className="mr-auto text-sm text-muted-foreground">{p("请选择拆分方式", "Choose a split method")}</span>}
      <Button variant="outline" disabled={busy} onClick={props.onClose}>
        {p("取消", "Cancel")}
      </Button>
      <Button disabled={applyDisabled} onClick={props.onApply}>
        {state.append ? p("追加到项目", "Append to Project") : p("应用到项目", "Apply to Project")}
      </Button>
    </>
  );

  return (
    <>
      <FullScreenPanel isOpen={state.open} title={title} onClose={() => !busy && props.onClose()} footer={footer} backLabel={p("返回", "Back")} contentClassName="p-4">
        <div data-script-import-panel className="h-full">
          {hasSource ? (
            <div className="grid h-full min-h-0 grid-cols-[1fr_360px] gap-4">
              <div className="flex min-h-0 flex-col gap-2">
                <div className="flex items-center justify-between text-sm">
                  <span className="font-medium">{p("文本内容", "Script Text")}</span>
                  <span className="text-muted-foreground">{countText}</span>
                </div>
                {editor}
                {message}
              </div>
              <div className="grid content-start gap-4 overflow-y-auto">
                <section className="rounded-lg border border-border p-3">
                  <h3 className="text-sm font-semibold">1. {p("当前剧本", "Current Script")}</h3>
                  <p className="text-xs text-muted-foreground">{p("确认需要拆分的源文件", "Confirm the source file to split")}</p>
                  <div className="mt-2 flex items-start gap-2">
                    <FileText className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
                    <div className="min-w-0 flex-1">
                      <div className="truncate text-sm font-medium">{fileName}</div>
                      <div className="break-all text-xs text-muted-foreground">{state.sourcePath}</div>
                    </div>
                    <Button size="sm" variant="outline" disabled={busy} onClick={props.onChangeFile}>
                      {p("更换剧本", "Change File")}
                    </Button>
                  </div>
                </section>
                <section className="rounded-lg border border-border p-3">
                  <button type="button" className="flex w-full items-center gap-2 text-left" aria-expanded={state.processingOpen} onClick={() => props.onProcessingOpen(!state.processingOpen)}>
                    <span className="flex-1">
                      <span className="block text-sm font-semibold">2. {p("剧本处理", "Script Processing")}</span>
                      <span className="block text-xs text-muted-foreground">{p("可跳过 · 处理后需重新拆分", "Optional · Split again after processing")}</span>
                    </span>
                    <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">{p("可选", "Optional")}</span>
                    <ChevronDown className={cn("size-4 transition-transform", state.processingOpen && "rotate-180")} aria-hidden />
                  </button>
                  {state.processingOpen && (
                    <div className="mt-3 grid gap-2">
                      <p className="text-xs text-muted-foreground">
                        {p(
                          "大多数剧本无需处理。仅在需要优化格式或翻译时使用，结果会覆盖当前正文。",
                          "Most scripts need no processing. Use these only to optimize formatting or translate; the result replaces the current text.",
                        )}
                      </p>
                      {processingButtons}
                    </div>
                  )}
                </section>
                <section className="grid gap-2 rounded-lg border border-border p-3">
                  <div>
                    <h3 className="text-sm font-semibold">3. {p("拆分方式", "Split Method")}</h3>
                    <p className="text-xs text-muted-foreground">{p("选择与剧本格式匹配的方式", "Choose a method that matches the script format")}</p>
                  </div>
                  {methods}
                </section>
                <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 rounded-lg bg-muted/50 p-3 text-sm">
                  <dt className="text-muted-foreground">{p("原始正文", "Original Text")}</dt>
                  <dd>{countText}</dd>
                  <dt className="text-muted-foreground">{p("当前方式", "Current Method")}</dt>
                  <dd>
                    {state.splitMode === "episode" ? p("按集标题", "Episode Title") : state.splitMode === "length" ? p("按字数", "Word Count") : p("未选择", "Not Selected")}
                  </dd>
                </dl>
              </div>
            </div>
          ) : (
            <div className="flex h-full min-h-0 flex-col gap-4">
              <section className="grid gap-2">
                <h3 className="text-sm font-semibold">{p("选择拆分方式", "Choose split method")}</h3>
                <div className="grid gap-2 md:grid-cols-2">{methods}</div>
              </section>
              <section className="flex flex-wrap items-center gap-3 rounded-lg border border-border p-3">
                <div className="flex-1">
                  <div className="text-sm font-semibold">{p("剧本处理", "Script Processing")}</div>
                  <div className="text-xs text-muted-foreground">{p("处理后需重新拆分。", "Split again after processing.")}</div>
                </div>
                {processingButtons}
              </section>
              <div className="flex items-center justify-between text-sm">
                <span className="font-medium">{p("文本内容", "Script Text")}</span>
                <span className="text-muted-foreground">{countText}</span>
              </div>
              {editor}
              {message ?? <p className="text-sm text-muted-foreground">{p("可在应用到项目前检查或调整分割标记。", "Review or adjust split markers before applying to the project.")}</p>}
            </div>
          )}
        </div>
      </FullScreenPanel>
      <TranslateDialog {...props} p={p} ui={ui} />
    </>
  );
}

function TranslateDialog({ translateOpen, translating, translateLanguage, onTranslateOpen, onTranslateLanguage, onTranslate, p, ui }: ScriptImportPanelProps & { p: Pick; ui: "zh" | "en" }) {
  return (
    <Dialog open={translateOpen} onOpenChange={(open) => !translating && onTranslateOpen(open)}>
      <DialogContent layer="top" className="max-w-md" onEscapeKeyDown={(event) => translating && event.preventDefault()}>
        <DialogTitle className="text-base font-semibold">{p("选择翻译语言", "Choose Translation Language")}</DialogTitle>
        <DialogDescription className="text-sm text-muted-foreground">{p("翻译结果会直接覆盖当前文本内容。", "The translated result will replace the current text.")}</DialogDescription>
        <Select
          aria-label={p("翻译语言", "Translation language")}
          value={translateLanguage}
          disabled={translating}
          onValueChange={onTranslateLanguage}
          options={TRANSLATION_LANGUAGES.map((row) => ({ value: row.value, label: ui === "en" ? row.en : row.zh }))}
        />
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={translating} onClick={() => onTranslateOpen(false)}>
            {p("取消", "Cancel")}
          </Button>
          <Button disabled={translating} onClick={onTranslate}>
            {translating ? p("翻译中", "Translating") : p("确认翻译", "Translate")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
