import "@/shell/i18n";
import { useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, Pencil, Plus, Trash2 } from "lucide-react";
import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { convertFileSrc, dialog } from "@/host";
import { translationLanguageOf } from "@/i18n";
import { remoteConfigClient } from "@/lib/tasks/remoteConfig";
import { configApi, styleApi, type ProjectRecord } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { Field, Input, Textarea } from "@/lib/forms";
import { Button, cn, ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogTitle, FullScreenPanel, MediaThumbnail, Spinner, toast } from "@/lib/ui";
import { captionTextColor, captionTextShadow } from "./captionColor";
import {
  normalizeStyle,
  OPTION_GROUPS,
  preferredMode,
  REDRAW_PRESETS,
  resolutionOf,
  STYLE_PALETTE,
  styleList,
  toOptions,
  type FormOption,
  type Resolution,
  type StyleRecord,
} from "./formOptions";
import { isFreeFormType, isRedrawType, modeLabel, resolutionLabel, scriptLanguageLabel, styleLabel, typeLabel } from "@/lib/projectLabels";
import { remoteConfigKeys } from "@/shell/queryKeys";

export interface ProjectFormValue {
  projectName: string;
  projectType: string;
  projectMode: string;
  videoResolution: Resolution;
  style: Partial<StyleRecord> & { name: string };
  scriptLanguage: string;
  redrawTarget: string;
  redrawStylePrompt: string;
}

export interface ProjectFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSubmit: (value: ProjectFormValue) => Promise<unknown> | unknown;
  project?: ProjectRecord | null;
  submitting?: boolean;
  lockIdentityFields?: boolean;
  region?: string;
  uiLanguage?: string;
  hasRunningGenerationTask?: boolean;
}

const DEFAULT_RESOLUTION: Resolution = { name: "1280_720", width: 1280, height: 720, aspectRatio: "16:9", description: "横屏16:9" };

function defaults(): ProjectFormValue {
  return {
    projectName: "",
    projectType: "文生图",
    projectMode: "解说模式",
    videoResolution: { ...DEFAULT_RESOLUTION },
    style: { name: "" },
    scriptLanguage: "中文剧本",
    redrawTarget: "",
    redrawStylePrompt: "",
  };
}

function fromProject(project: ProjectRecord): ProjectFormValue {
  const p = project as Record<string, unknown>;
  return {
    ...defaults(),
    projectName: String(p.projectName ?? ""),
    projectType: String(p.projectType ?? "文生图"),
    projectMode: String(p.projectMode ?? ""),
    videoResolution: { ...DEFAULT_RESOLUTION, ...((p.videoResolution as Resolution) ?? {}) },
    style: { ...((p.style as StyleRecord) ?? {}), name: String((p.style as StyleRecord | undefined)?.name ?? "") },
    scriptLanguage: String(p.scriptLanguage ?? ""),
    redrawTarget: String(p.redrawTarget ?? ""),
    redrawStylePrompt: String(p.redrawStylePrompt ?? ""),
  };
}

// The chosen option is filled; the others keep a quiet outline.
const optionLook = (active: boolean) =>
  active ? "border-primary bg-primary font-medium text-primary-foreground shadow-sm" : "border-border bg-background hover:bg-accent";

const imageSrc = (style: Partial<StyleRecord>) => {
  const src = style.imgUrl || style.imgPath || "";
  if (/^(https?:|data:|asset:)/i.test(src)) return src;
  return src.startsWith("/") || /^[A-Za-z]:[\\/]/.test(src) ? convertFileSrc(src) : "";
};

export function ProjectFormDialog({
  open,
  onOpenChange,
  onSubmit,
  project,
  submitting = false,
  lockIdentityFields = false,
  region = "CN",
  uiLanguage = "zh-CN",
  hasRunningGenerationTask = false,
}: ProjectFormDialogProps) {
  const { i18n } = useTranslation();
  const t = useMemo(() => i18n.getFixedT(translationLanguageOf(uiLanguage)), [i18n, uiLanguage]);
  const queryClient = useQueryClient();
  const editing = !!project;
  const [form, setForm] = useState<ProjectFormValue>(defaults);
  const nameRef = useRef<HTMLInputElement>(null);

  const groups = useQueries({
    queries: OPTION_GROUPS.map((group) => ({
      queryKey: remoteConfigKeys.projectDropdown(region, uiLanguage, group),
      queryFn: () => remoteConfigClient.getConfigItems({ region, language: uiLanguage, group }),
      enabled: open,
      staleTime: 300_000,
    })),
  });
  const [typeOptions, modeOptions, scriptOptions, resolutionOptions] = groups.map((g, i) => toOptions(g.data, i === 3));
  const optionsLoading = groups.some((g) => g.isLoading);
  const ready = !optionsLoading && !groups.some((g) => g.isError) && [typeOptions, modeOptions, scriptOptions, resolutionOptions].every((o) => o.length > 0);

  const stylesQuery = useQuery({
    queryKey: remoteConfigKeys.selectStyle(region),
    queryFn: () => configApi.getSelectStyle({ region }),
    enabled: open,
    staleTime: 300_000,
  });
  const styles = useMemo(() => styleList(stylesQuery.data), [stylesQuery.data]);

  useEffect(() => {
    if (open) setForm(project ? fromProject(project) : defaults());
  }, [open, project]);

  // A new project takes the first offered values where its defaults are not offered,
  // once the offers are in; later changes of the offers leave the user's choice alone.
  const fillFromOffers = useEffectEvent(() => {
    setForm((f) => {
      const typeOk = typeOptions.some((o) => o.value === f.projectType);
      const modeOk = modeOptions.some((o) => o.value === f.projectMode);
      const scriptOk = scriptOptions.some((o) => o.value === f.scriptLanguage);
      const resOk = resolutionOptions.some((o) => o.width === f.videoResolution.width && o.height === f.videoResolution.height);
      if (typeOk && modeOk && scriptOk && resOk) return f;
      const type = typeOptions[0].value;
      return {
        ...f,
        projectType: type,
        projectMode: preferredMode(type, modeOk ? f.projectMode : modeOptions[0].value, modeOptions),
        scriptLanguage: scriptOptions[0].value,
        videoResolution: resolutionOf(resolutionOptions[0]),
      };
    });
  });
  useEffect(() => {
    if (open && !editing && ready) fillFromOffers();
  }, [open, editing, ready]);

  useEffect(() => {
    if (!open || editing || styles.length === 0) return;
    setForm((f) => (styles.some((s) => s.name === f.style.name) ? f : { ...f, style: styles[0] }));
  }, [open, editing, styles]);

  const legacy = (options: FormOption[], value: string, code: string, titleOf: (v: string) => string): FormOption[] =>
    editing && value && !options.some((o) => o.value === value)
      ? [...options, { code, title: `${titleOf(value)} (${t("projects.form.optionRemoved")})`, value }]
      : options;
  const types = legacy(typeOptions, form.projectType, "legacy_project_type", (v) => v);
  const modes = legacy(modeOptions, form.projectMode, "legacy_project_mode", (v) => v);
  const scripts = legacy(scriptOptions, form.scriptLanguage, "legacy_script_language", (v) => v);
  const resolutionMatches = (o: FormOption) => o.width === form.videoResolution.width && o.height === form.videoResolution.height;
  const resolutions =
    editing && !resolutionOptions.some(resolutionMatches)
      ? [
          ...resolutionOptions,
          {
            code: "legacy_resolution",
            title: `${form.videoResolution.description || `${form.videoResolution.width} × ${form.videoResolution.height}`} (${t("projects.form.optionRemoved")})`,
            value: form.videoResolution.aspectRatio,
            width: form.videoResolution.width,
            height: form.videoResolution.height,
          },
        ]
      : resolutionOptions;

  const selectedType = types.find((o) => o.value === form.projectType);
  const redraw = selectedType?.code === "Redraw Mode" || isRedrawType(form.projectType);
  const handcrafted = form.projectType === "精品流程-手搓模式";
  const freeForm = isFreeFormType(form.projectType);
  const identityLocked = editing && lockIdentityFields;

  const chooseType = (type: string) => setForm((f) => ({ ...f, projectType: type, projectMode: preferredMode(type, f.projectMode, modeOptions) }));

  const save = async () => {
    if (!form.projectName.trim()) {
      nameRef.current?.focus();
      toast.warning(t("projects.form.projectNameRequired"));
      return;
    }
    if (!freeForm && !form.style.name?.trim()) {
      toast.warning(t("projects.form.projectStyleRequired"));
      return;
    }
    if (!ready) {
      toast.error(t("projects.form.dropdownConfigMissing"));
      return;
    }
    const description = form.style.description?.trim();
    const style = { ...form.style, name: form.style.name.trim(), description: description || undefined };
    if (!description) delete style.description;
    try {
      await onSubmit({
        ...form,
        projectName: form.projectName.trim(),
        redrawTarget: redraw ? form.redrawTarget.trim() : "",
        redrawStylePrompt: redraw ? form.redrawStylePrompt : "",
        style,
      });
    } catch (error) {
      toast.error(t(editing ? "projects.form.updateFailed" : "projects.form.createFailed", { error: errorText(error) }));
    }
  };

  const title = identityLocked ? t("projects.form.editConfigTitle") : editing ? t("projects.form.editTitle") : t("projects.form.createTitle");
  const optionButton = (active: boolean, disabled: boolean, onClick: () => void, label: string, description?: string) => (
    <button
      key={label}
      type="button"
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
      data-selected={active || undefined}
      className={cn("flex flex-col items-start rounded-lg border px-3 py-2 text-left text-sm disabled:opacity-50", optionLook(active))}
    >
      <span>{label}</span>
      {description && <span className={cn("text-xs", active ? "text-primary-foreground/80" : "text-muted-foreground")}>{description}</span>}
    </button>
  );

  return (
    <FullScreenPanel
      isOpen={open}
      title={title}
      backLabel={t("common.back")}
      onClose={() => onOpenChange(false)}
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            {t("common.cancel")}
          </Button>
          <Button disabled={submitting} onClick={() => void save()}>
            {submitting && <Spinner />}
            {submitting ? t("common.saving") : editing ? t("projects.form.saveChanges") : t("projects.form.create")}
          </Button>
        </div>
      }
    >
      <div className="mx-auto flex max-w-4xl flex-col gap-6 p-6" data-project-form>
        <Field label={t("projects.form.name")}>
          <Input
            ref={nameRef}
            placeholder={t("projects.form.namePlaceholder")}
            value={form.projectName}
            disabled={identityLocked}
            onChange={(e) => setForm((f) => ({ ...f, projectName: e.target.value }))}
          />
        </Field>
        <section className="flex flex-col gap-2">
          <h3 className="text-sm font-medium">{t("projects.form.productionFlow")}</h3>
          {!ready && (
            <p className="text-xs text-muted-foreground">
              {optionsLoading ? t("projects.form.dropdownConfigLoading") : t("projects.form.dropdownConfigMissing")}
            </p>
          )}
          <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
            {types.map((o) =>
              optionButton(form.projectType === o.value, !ready || identityLocked, () => chooseType(o.value), o.title || typeLabel(t, o.value), o.description),
            )}
          </div>
        </section>
        {redraw && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-medium">{t("projects.form.redrawTarget")}</h3>
            <div className="flex flex-wrap gap-2">
              {REDRAW_PRESETS.map((preset) => {
                const target = t(`projects.form.redrawPresets.${preset.key}.target`);
                const prompt = t(`projects.form.redrawPresets.${preset.key}.prompt`);
                const pressed = form.redrawTarget === target && form.redrawStylePrompt === prompt;
                return (
                  <button
                    key={preset.id}
                    type="button"
                    aria-pressed={pressed}
                    data-selected={pressed || undefined}
                    className={cn("rounded-full border px-3 py-1 text-xs", optionLook(pressed))}
                    onClick={() => setForm((f) => ({ ...f, redrawTarget: target, redrawStylePrompt: prompt }))}
                  >
                    {target}
                  </button>
                );
              })}
              {(() => {
                const custom = !REDRAW_PRESETS.some(
                  (p) =>
                    form.redrawTarget === t(`projects.form.redrawPresets.${p.key}.target`) &&
                    form.redrawStylePrompt === t(`projects.form.redrawPresets.${p.key}.prompt`),
                );
                return (
                  <button
                    type="button"
                    aria-pressed={custom}
                    data-selected={custom || undefined}
                    className={cn("rounded-full border px-3 py-1 text-xs", optionLook(custom))}
                    onClick={() => setForm((f) => ({ ...f, redrawTarget: "", redrawStylePrompt: "" }))}
                  >
                    {t("projects.form.redrawCustom")}
                  </button>
                );
              })()}
            </div>
            <Textarea
              aria-label={t("projects.form.redrawTarget")}
              placeholder={t("projects.form.redrawTargetPlaceholder")}
              value={form.redrawTarget}
              onChange={(e) => setForm((f) => ({ ...f, redrawTarget: e.target.value }))}
            />
          </section>
        )}
        {!handcrafted && !redraw && (
          <>
            <OptionRow title={t("projects.form.mode")}>
              {modes.map((o) => optionButton(form.projectMode === o.value, !ready, () => setForm((f) => ({ ...f, projectMode: o.value })), o.title || modeLabel(t, o.value)))}
            </OptionRow>
            <OptionRow title={t("projects.form.scriptLanguage")}>
              {scripts.map((o) =>
                optionButton(form.scriptLanguage === o.value, !ready, () => setForm((f) => ({ ...f, scriptLanguage: o.value })), o.title || scriptLanguageLabel(t, o.value)),
              )}
            </OptionRow>
          </>
        )}
        {!handcrafted && (
          <OptionRow title={t("projects.form.resolution")}>
            {resolutions.map((o) =>
              optionButton(
                resolutionMatches(o),
                !ready,
                () => setForm((f) => ({ ...f, videoResolution: o.code === "legacy_resolution" ? f.videoResolution : resolutionOf(o) })),
                o.title || resolutionLabel(t, resolutionOf(o)),
              ),
            )}
          </OptionRow>
        )}
        {!handcrafted && !redraw && (
          <StyleSection
            t={t}
            styles={styles}
            loading={stylesQuery.isLoading}
            selected={form.style}
            onSelect={(style) => setForm((f) => ({ ...f, style }))}
            hasRunningGenerationTask={hasRunningGenerationTask}
            onChanged={() => void queryClient.invalidateQueries({ queryKey: remoteConfigKeys.selectStyle(region) })}
          />
        )}
      </div>
    </FullScreenPanel>
  );
}

function OptionRow({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-medium">{title}</h3>
      <div className="flex flex-wrap gap-2">{children}</div>
    </section>
  );
}

type T = (key: string, options?: Record<string, unknown>) => string;

interface StyleSectionProps {
  t: T;
  styles: StyleRecord[];
  loading: boolean;
  selected: Partial<StyleRecord> & { name: string };
  onSelect: (style: Partial<StyleRecord> & { name: string }) => void;
  hasRunningGenerationTask: boolean;
  onChanged: () => void;
}

function StyleSection({ t, styles, loading, selected, onSelect, hasRunningGenerationTask, onChanged }: StyleSectionProps) {
  const [editor, setEditor] = useState<{ style: StyleRecord | null } | null>(null);
  const [name, setName] = useState("");
  const [prompt, setPrompt] = useState("");
  const [image, setImage] = useState("");
  const [imageChanged, setImageChanged] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmEdit, setConfirmEdit] = useState(false);
  const [deleting, setDeleting] = useState<StyleRecord | null>(null);
  const [deleteRunning, setDeleteRunning] = useState(false);

  const openEditor = (style: StyleRecord | null) => {
    if (saving || (style && hasRunningGenerationTask)) return;
    setName(style?.name ?? "");
    setPrompt(style?.description ?? "");
    setImage(style?.imgPath || style?.imgUrl || "");
    setImageChanged(false);
    setEditor({ style });
  };

  const chooseImage = async () => {
    try {
      const path = await dialog.open({
        title: t("projects.form.customStyleSelectImageTitle"),
        multiple: false,
        directory: false,
        filters: [{ name: t("projects.form.customStyleImageFilter"), extensions: ["png", "jpg", "jpeg", "webp", "bmp"] }],
      });
      const chosen = Array.isArray(path) ? path[0] : path;
      if (typeof chosen === "string" && chosen.trim()) {
        setImage(chosen);
        setImageChanged(true);
      }
    } catch (error) {
      toast.error(t("projects.form.customStyleSelectImageFailed", { error: errorText(error) }));
    }
  };

  const requestSave = () => {
    if (!name.trim()) return void toast.warning(t("projects.form.customStyleNameRequired"));
    if (!prompt.trim()) return void toast.warning(t("projects.form.customStylePromptRequired"));
    if (!image.trim()) return void toast.warning(t("projects.form.customStyleImageRequired"));
    if (editor?.style) setConfirmEdit(true);
    else void saveStyle();
  };

  const saveStyle = async () => {
    setConfirmEdit(false);
    const edited = editor?.style ?? null;
    setSaving(true);
    try {
      let imagePath = image;
      if (imageChanged && !/^https?:/i.test(image)) {
        // The task client loads with the first upload, not with the main window.
        const { getTaskService } = await import("@/lib/tasks/taskServices");
        const client = await getTaskService();
        imagePath = await client.upload_file(image, "file", "styles");
      }
      const args: Record<string, unknown> = { name: name.trim(), description: prompt.trim(), imagePath };
      if (edited) Object.assign(args, { isLocalOverride: true, remoteId: edited.id, originalName: edited.originalName || edited.name });
      const answer = await styleApi.saveCustom(args);
      const saved = normalizeStyle(answer, 0) ?? { name: name.trim(), description: prompt.trim(), bgColor: STYLE_PALETTE[0], isCustom: true, isLocalOverride: false };
      onSelect(saved);
      onChanged();
      setEditor(null);
      toast.success(t(edited ? "projects.form.customStyleUpdated" : "projects.form.customStyleAdded", { name: saved.name }));
    } catch (error) {
      toast.error(t("projects.form.customStyleSaveFailed", { error: errorText(error) }));
    } finally {
      setSaving(false);
    }
  };

  const removeStyle = async () => {
    const style = deleting;
    if (!style) return;
    setDeleteRunning(true);
    try {
      await styleApi.deleteCustom({ id: style.id, name: style.name });
      onChanged();
      if (selected.name === style.name) onSelect(styles.find((s) => s.name !== style.name) ?? { name: "" });
      toast.success(t("projects.form.customStyleDeleted", { name: styleLabel(t as never, style.name) }));
    } catch (error) {
      toast.error(t("projects.form.customStyleDeleteFailed", { error: errorText(error) }));
    } finally {
      setDeleteRunning(false);
      setDeleting(null);
    }
  };

  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-medium">{t("projects.form.style")}</h3>
      {loading && <p className="text-xs text-muted-foreground">{t("projects.form.loadingStyles")}</p>}
      <div className="flex flex-wrap gap-3">
        <button
          type="button"
          onClick={() => openEditor(null)}
          className="flex aspect-[3/4] w-[140px] flex-col items-center justify-center gap-2 rounded-lg border border-dashed text-sm"
        >
          <Plus className="size-5" aria-hidden />
          {t("projects.form.addCustomStyle")}
        </button>
        {styles.map((style) => {
          const bg = style.bgColor || "#f5f5f5";
          const color = captionTextColor(bg);
          const active = selected.name === style.name;
          const src = imageSrc(style);
          return (
            <div key={`${style.id ?? ""}-${style.name}`} className="relative">
              <button
                type="button"
                aria-pressed={active}
                onClick={() => onSelect(style)}
                className={cn("flex aspect-[3/4] w-[140px] flex-col overflow-hidden rounded-lg border", active && "ring-2 ring-primary")}
                style={{ backgroundColor: bg }}
              >
                <span className="min-h-0 flex-1">{src && <MediaThumbnail src={src} name={styleLabel(t as never, style.name)} className="bg-transparent" />}</span>
                <span className="w-full px-2 py-1 text-xs" style={{ backgroundColor: bg, color, textShadow: captionTextShadow(color) }} data-caption-color={color}>
                  {styleLabel(t as never, style.name)}
                </span>
                {active && <Check className="absolute right-1 top-1 size-4 rounded-full bg-primary text-primary-foreground" aria-hidden />}
              </button>
              {style.isCustom && (
                <div className="absolute left-1 top-1 flex gap-1">
                  <button
                    type="button"
                    aria-label={t("projects.form.editCustomStyle")}
                    title={hasRunningGenerationTask ? t("projects.form.customStyleEditBlocked") : undefined}
                    disabled={hasRunningGenerationTask}
                    onClick={() => openEditor(style)}
                    className="rounded bg-background/80 p-1 disabled:opacity-50"
                  >
                    <Pencil className="size-3" />
                  </button>
                  <button
                    type="button"
                    aria-label={t("projects.form.deleteCustomStyle")}
                    disabled={deleteRunning}
                    onClick={() => setDeleting(style)}
                    className="rounded bg-background/80 p-1 disabled:opacity-50"
                  >
                    <Trash2 className="size-3" />
                  </button>
                </div>
              )}
            </div>
          );
        })}
      </div>
      <Dialog open={editor !== null} onOpenChange={(o) => !o && !saving && setEditor(null)}>
        <DialogContent layer="top">
          <DialogTitle>{t("projects.form.customStyleTitle")}</DialogTitle>
          <DialogDescription>{t("projects.form.customStyleDescription")}</DialogDescription>
          <Field label={t("projects.form.customStyleName")}>
            <Input placeholder={t("projects.form.customStyleNamePlaceholder")} value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
          <Field label={t("projects.form.customStylePrompt")}>
            <Textarea placeholder={t("projects.form.customStylePromptPlaceholder")} value={prompt} onChange={(e) => setPrompt(e.target.value)} />
          </Field>
          <div className="flex gap-2">
            <Input className="flex-1" aria-label={t("projects.form.customStyleImagePlaceholder")} readOnly placeholder={t("projects.form.customStyleImagePlaceholder")} value={image} />
            <Button variant="outline" onClick={() => void chooseImage()}>
              {t("projects.form.customStyleSelectImage")}
            </Button>
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="outline" disabled={saving} onClick={() => setEditor(null)}>
              {t("common.cancel")}
            </Button>
            <Button disabled={saving} onClick={requestSave}>
              {saving && <Spinner />}
              {saving ? t("projects.form.customStyleSaving") : editor?.style ? t("projects.form.confirmCustomStyle") : t("common.confirm")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        isOpen={confirmEdit}
        variant="info"
        title={t("projects.form.customStyleEditConfirmTitle")}
        message={t("projects.form.customStyleEditConfirm")}
        onConfirm={() => void saveStyle()}
        onCancel={() => setConfirmEdit(false)}
      />
      <ConfirmDialog
        isOpen={deleting !== null}
        title={t("projects.form.customStyleDeleteTitle")}
        message={t("projects.form.customStyleDeleteConfirm", { name: deleting ? styleLabel(t as never, deleting.name) : "" })}
        confirmText={t("common.delete")}
        cancelText={t("common.cancel")}
        disabled={deleteRunning}
        onConfirm={() => void removeStyle()}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
