// Character voices of one asset section: generation through the voice queue, uploads of a voice
// or a reference video, the narrator's voice, and the local reference video made from both.
import { mediaApi, ProjectsApi } from "@/lib/api";
import { assetNameKey } from "@/lib/assets/names";
import { readVoiceMapping, updateVoiceMapping, VOICE_SOURCE_FILE, VOICE_SOURCE_REFERENCE_VIDEO, type VoiceMappingStore } from "@/lib/assets/voiceMapping";
import { errorText } from "@/lib/errors";
import { extensionOf } from "@/lib/paths";
import { getTaskService } from "@/lib/tasks/taskServices";
import { toProjectCode } from "@/lib/tasks/projectCancellation";
import { publishWorkspaceStatus, type WorkspaceStatusState } from "@/lib/workspaceStatus";
import { toast } from "@/lib/ui";
import * as host from "@/host";
import { readWindowMemory, sectionStateKey, writeWindowMemory } from "@/lib/windowMemory";
import {
  buildSeedAudioPrompt,
  createVoiceQueue,
  REFERENCE_VIDEO_MAX_SECONDS,
  trimVoiceToLimit,
  VOICE_PROGRESS_TICK_MS,
  VOICE_QUEUE_SIZE,
  VOICE_SECONDS,
  VOICE_TASK_CODE,
  VOICE_UPLOAD_MAX_SECONDS,
  VOICE_UPLOAD_MIN_SECONDS,
  type VoiceQueue,
} from "./voiceCore";
import {
  allVoiceFiles,
  fromReferenceVoicePath,
  isWebAddress,
  localPathInsideProject,
  localReferenceFiles,
  localReferenceThumbnailPath,
  localReferenceVideoPath,
  originalGeneratedFiles,
  originalGeneratedPath,
  plainVoiceFiles,
  uploadedReferenceFiles,
  uploadedReferenceThumbnailPath,
  uploadedReferenceVideoPath,
  voiceExtensionOf,
  voiceTarget,
  VOICES_DIR,
} from "./voiceFiles";
import { bumpPictureVersion } from "../jobs/imageState";
import { tv } from "./texts";

export type VoiceState = "idle" | "queued" | "running" | "success" | "error";

export interface VoiceStatus {
  state: VoiceState;
  startedAt?: number;
  message?: string;
}

const IDLE_STATUS: VoiceStatus = Object.freeze({ state: "idle" });

/** What the voice code needs of a character (paths relative to the project folder). */
export interface VoiceCharacter {
  name: string;
  isNarrator?: boolean;
  imagePath?: string | null;
  threeViewImagePath?: string | null;
  voicePath?: string | null;
  referenceVideoPath?: string | null;
}

type Files = Pick<typeof ProjectsApi, "listProjectFiles" | "deleteProjectFiles" | "copyLocalFileToProject" | "downloadFile"> & VoiceMappingStore;
type Media = Pick<
  typeof mediaApi,
  "getAudioDuration" | "getDuration" | "trimAudioToDuration" | "getFileModifiedTimeMs" | "hasAudioStream" | "extractAudioTrackToWav" | "createReferenceVideoFromImageAndAudio" | "extractFirstFrame"
>;

export interface VoiceTaskClient {
  submit_seed_audio_task(project_code: string, prompt: string, task_code: string, image_paths?: string[] | null, video_paths?: string[] | null, audio_paths?: string[] | null, durationSeconds?: number | null): Promise<string>;
}

export interface Notifier {
  success(text: string): void;
  info(text: string): void;
  warning(text: string): void;
  error(text: string): void;
}

export interface VoiceEnvironment {
  projectId: string;
  projectPath: string;
  sectionId: string;
  files?: Files;
  media?: Media;
  taskClient?: () => Promise<VoiceTaskClient>;
  notify?: Notifier;
  pickFile?: (options: host.dialog.OpenDialogOptions) => Promise<string | null>;
  confirm?: (text: string) => Promise<boolean>;
  /** Reloads the section's lists after a change. */
  reload?: () => unknown;
  /** Runs an upload as the section's one busy action. */
  runBusy?: <T>(work: () => Promise<T>) => Promise<T>;
  tickMs?: number;
  now?: () => number;
}

export interface GenerateOptions {
  /** Prompts to use instead of the built one, by character name. */
  overrides?: Record<string, string>;
  /** The targets are the dialog's checked rows: the skip options apply. */
  fromSelection?: boolean;
  skipExistingVoices?: boolean;
  skipCharactersWithoutDialogue?: boolean;
  dialogueCount?: (name: string) => number;
}

export interface NarratorVoiceOption {
  label: string;
  path: string;
  original: boolean;
}

const defaultNotifier: Notifier = {
  success: (text) => void toast.success(text),
  info: (text) => void toast.info(text),
  warning: (text) => void toast.warning(text),
  error: (text) => void toast.error(text),
};

async function openOne(options: host.dialog.OpenDialogOptions): Promise<string | null> {
  const chosen = await host.dialog.open({ ...options, multiple: false, directory: false });
  return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
}

const collator = new Intl.Collator("zh-Hans-CN", { numeric: true });
const twoDecimals = (n: number) => (Number.isFinite(n) ? n.toFixed(2) : "0.00");
const pictureOf = (c: VoiceCharacter) => String(c.threeViewImagePath || c.imagePath || "").trim();

type VoiceStatuses = Readonly<Record<string, VoiceStatus>>;

/** The section's voice queue, kept for the window so a view shown again joins the running queue. */
function sectionQueue(projectId: string, sectionId: string): VoiceQueue {
  const key = sectionStateKey(projectId, sectionId, "voiceQueue");
  let queue = readWindowMemory<VoiceQueue>(key);
  if (!queue) writeWindowMemory(key, (queue = createVoiceQueue(VOICE_QUEUE_SIZE)), true);
  return queue;
}

export class VoiceController {
  readonly queue: VoiceQueue;
  private readonly listeners: Set<() => void>;
  private readonly files: Files;
  private readonly media: Media;
  private readonly notify: Notifier;

  constructor(private env: VoiceEnvironment) {
    this.files = env.files ?? ProjectsApi;
    this.media = env.media ?? mediaApi;
    this.notify = env.notify ?? defaultNotifier;
    this.queue = sectionQueue(env.projectId, env.sectionId);
    // Every view of the section hears status changes, whichever view started the run.
    const listenersKey = sectionStateKey(env.projectId, env.sectionId, "voiceListeners");
    let listeners = readWindowMemory<Set<() => void>>(listenersKey);
    if (!listeners) writeWindowMemory(listenersKey, (listeners = new Set()), true);
    this.listeners = listeners;
  }

  /** Statuses per character name live in the window's section state, not in this view. */
  static readonly statusesName = "voiceStatuses";

  private get statusKey() {
    return sectionStateKey(this.env.projectId, this.env.sectionId, VoiceController.statusesName);
  }

  private get statuses(): VoiceStatuses {
    return readWindowMemory<VoiceStatuses>(this.statusKey) ?? {};
  }

  // ---- status ------------------------------------------------------------------------------

  statusOf(name: string): VoiceStatus {
    // One idle value, so a card without a voice task sees the same status on every render.
    return this.statuses[name] ?? IDLE_STATUS;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private setStatus(name: string, status: VoiceStatus) {
    writeWindowMemory(this.statusKey, { ...this.statuses, [name]: status }, true);
    for (const listener of this.listeners) listener();
  }

  /** Opening the dialog: queued, running and failed rows keep their state, others follow their files. */
  resetStatuses(characters: VoiceCharacter[]) {
    for (const c of characters) {
      const state = this.statusOf(c.name).state;
      if (state === "queued" || state === "running" || state === "error") continue;
      this.setStatus(c.name, { state: c.voicePath ? "success" : "idle" });
    }
  }

  private publish(state: WorkspaceStatusState, message: string, detail?: string, percent?: number) {
    publishWorkspaceStatus({
      projectId: this.env.projectId,
      sectionId: this.env.sectionId,
      source: tv("source"),
      taskKey: "character-voices",
      state,
      message,
      detail,
      progress: percent === undefined ? undefined : { completed: Math.round(Math.min(100, Math.max(0, percent))), total: 100 },
    });
  }

  private abs(relative: string) {
    return `${this.env.projectPath.replace(/[\\/]+$/, "")}/${relative}`;
  }

  // Views add the version to a voice's or thumbnail's address, so a file written again is not
  // served from the old one.
  private written(...relatives: string[]) {
    for (const relative of relatives) bumpPictureVersion(this.env.projectId, this.env.projectPath, relative);
  }

  private async remove(paths: string[], keep: string[] = []) {
    const list = [...new Set(paths)].filter((p) => !keep.includes(p));
    if (list.length) await this.files.deleteProjectFiles(this.env.projectId, list);
  }

  private async modifiedTime(relative: string | null | undefined): Promise<number | null> {
    if (!relative) return null;
    try {
      const time = Number(await this.media.getFileModifiedTimeMs(this.abs(relative)));
      return Number.isFinite(time) && time > 0 ? time : null;
    } catch {
      return null;
    }
  }

  // ---- local reference video ----------------------------------------------------------------

  /** Makes the local reference video from picture and voice when the current one is not newer; answers a warning or "". */
  async refreshLocalReferenceVideo(character: VoiceCharacter, voicePath: string): Promise<string> {
    const picture = pictureOf(character);
    if (!picture) return tv("refNeedsPicture", { name: character.name });
    const [voiceTime, videoTime] = await Promise.all([this.modifiedTime(voicePath), this.modifiedTime(character.referenceVideoPath)]);
    if (voiceTime !== null && videoTime !== null && videoTime > voiceTime) return "";
    const video = localReferenceVideoPath(character.name);
    const thumbnail = localReferenceThumbnailPath(character.name);
    await this.media.createReferenceVideoFromImageAndAudio(this.abs(picture), this.abs(voicePath), this.abs(video), VOICE_SECONDS);
    await this.media.extractFirstFrame(this.abs(video), this.abs(thumbnail));
    this.written(video, thumbnail);
    await this.remove(localReferenceFiles(character.name), [video, thumbnail]);
    return "";
  }

  // ---- generation ---------------------------------------------------------------------------

  async generateCharacterVoices(targets: VoiceCharacter[], options: GenerateOptions = {}): Promise<void> {
    if (options.fromSelection && targets.length === 0) {
      this.notify.warning(tv("noneChecked"));
      return;
    }
    let chosen = targets;
    if (options.fromSelection) {
      const hadVoice = chosen.filter((c) => c.voicePath);
      const silent = chosen.filter((c) => (options.dialogueCount?.(c.name) ?? 0) === 0);
      chosen = chosen.filter((c) => !(options.skipExistingVoices && c.voicePath) && !(options.skipCharactersWithoutDialogue && (options.dialogueCount?.(c.name) ?? 0) === 0));
      if (targets.length && !chosen.length) {
        if (options.skipExistingVoices && hadVoice.length === targets.length) this.notify.info(tv("allHaveVoices"));
        else if (options.skipCharactersWithoutDialogue && silent.length === targets.length) this.notify.info(tv("allSilent"));
        else this.notify.info(tv("allSkipped"));
        return;
      }
    }
    const fresh = chosen.filter((c) => !["queued", "running"].includes(this.statusOf(c.name).state));
    if (chosen.length && !fresh.length) {
      this.notify.info(tv("alreadyGenerating"));
      return;
    }
    if (this.queue.getActiveCount() >= VOICE_QUEUE_SIZE) {
      this.notify.info(tv("queueFull", { n: VOICE_QUEUE_SIZE }));
      return;
    }
    const ready = fresh.filter((c) => c.isNarrator || pictureOf(c));
    const notReady = fresh.filter((c) => !(c.isNarrator || pictureOf(c)));
    for (const c of notReady) this.setStatus(c.name, { state: "error", message: tv("needPicture") });
    if (notReady.length || !ready.length) {
      const names = notReady.map((c) => c.name).filter(Boolean);
      this.notify.warning(names.length ? tv("missingPictures", { names: names.join(tv("nameJoin")) }) : tv("nobodyReady"));
    }
    if (!ready.length) {
      this.publish("idle", tv("nobodyReadyStatus"));
      return;
    }
    await this.runGeneration(ready, options.overrides ?? {});
  }

  private async runGeneration(ready: VoiceCharacter[], overrides: Record<string, string>) {
    const total = ready.length;
    const now = this.env.now ?? Date.now;
    const started = now();
    let done = 0;
    let successes = 0;
    const warnings: string[] = [];
    for (const c of ready) this.setStatus(c.name, { state: "queued" });
    this.publish("running", tv("submitted", { n: total }), undefined, 3);
    const percent = () => Math.max(3, (done / total) * 100, Math.min(95, ((now() - started) / 1000 / 120) * 95));
    const ticker = setInterval(() => this.publish("running", tv("generating", { done, n: total }), undefined, percent()), this.env.tickMs ?? VOICE_PROGRESS_TICK_MS);
    try {
      const projectCode = toProjectCode(this.env.projectId);
      const client = await (this.env.taskClient ?? (() => getTaskService()))();
      const jobs = ready.map((character) =>
        this.queue
          .enqueue(
            async () => {
              let warning = "";
              let succeeded = false;
              try {
                warning = await this.generateOne(client, projectCode, character, overrides[character.name]);
                succeeded = true;
                successes += 1;
                this.setStatus(character.name, { state: "success" });
              } catch (error) {
                const message = errorText(error);
                warning = tv("failedItem", { name: character.name, error: message });
                this.setStatus(character.name, { state: "error", message });
              }
              if (warning) warnings.push(warning);
              done += 1;
              this.publish("running", tv("completedOne", { done, n: total, name: character.name }), undefined, percent());
              if (!succeeded && this.statusOf(character.name).state === "running") this.setStatus(character.name, warning ? { state: "error", message: warning } : { state: "idle" });
            },
            () => this.setStatus(character.name, { state: "running", startedAt: now() }),
          )
          .catch((error) => {
            this.setStatus(character.name, { state: "error", message: errorText(error) });
          }),
      );
      await Promise.all(jobs);
      if (warnings.length && successes > 0) this.notify.warning(tv("partialWarnings", { warnings: warnings.join(tv("warningJoin")) }));
      else if (warnings.length) this.notify.warning(warnings[0] || tv("generationFailed"));
      else this.notify.success(tv("generationDone"));
      this.publish(warnings.length ? "warning" : "success", tv("generationDone"), tv("generationSummary", { s: successes, w: warnings.length }), 100);
      await this.env.reload?.();
    } catch (error) {
      const message = errorText(error);
      for (const c of ready) {
        if (["queued", "running"].includes(this.statusOf(c.name).state)) this.setStatus(c.name, { state: "error", message });
      }
      this.notify.error(tv("generationFailedWith", { error: message }));
      this.publish("error", tv("generationFailedWith", { error: message }));
    } finally {
      clearInterval(ticker);
    }
  }

  /** One character's voice; answers the reference-video warning or "". */
  private async generateOne(client: VoiceTaskClient, projectCode: string, character: VoiceCharacter, override?: string): Promise<string> {
    const narrator = Boolean(character.isNarrator);
    const picture = narrator ? "" : pictureOf(character);
    if (!narrator && !picture) throw new Error(tv("needPicture"));
    const prompt = String(override ?? "").trim() || buildSeedAudioPrompt(character.name, narrator);
    const result = String((await client.submit_seed_audio_task(projectCode, prompt, VOICE_TASK_CODE, picture ? [this.abs(picture)] : [], [], [], VOICE_SECONDS)) ?? "").trim();
    const ext = voiceExtensionOf(result);
    const target = voiceTarget(character.name, ext);
    await this.storeResult(result, target);
    const duration = Number((await this.media.getAudioDuration(this.abs(target)))?.duration);
    if (!Number.isFinite(duration) || duration <= 0) throw new Error(tv("invalidDuration"));
    await trimVoiceToLimit(this.abs(target), duration, this.media, tv("trimFailed"));
    if (narrator) {
      const original = originalGeneratedPath(character.name, ext);
      await this.files.copyLocalFileToProject(this.env.projectId, this.abs(target), original);
      await this.remove(originalGeneratedFiles(character.name), [original]);
    }
    this.written(target);
    await this.remove([...allVoiceFiles(character.name), ...(narrator ? localReferenceFiles(character.name) : [])], [target]);
    await updateVoiceMapping(this.env.projectId, character.name, VOICE_SOURCE_FILE, { voicePrompt: prompt, store: this.files });
    if (narrator) return "";
    try {
      return await this.refreshLocalReferenceVideo(character, target);
    } catch (error) {
      return tv("refFailed", { name: character.name, error: errorText(error) });
    }
  }

  // An address is downloaded; a local path is taken only from inside the project folder.
  private async storeResult(result: string, target: string) {
    if (isWebAddress(result)) {
      await this.files.downloadFile(this.env.projectId, target, result);
      return;
    }
    const inside = localPathInsideProject(this.env.projectPath, result);
    if (!inside) throw new Error("Seed Audio 音频生成成功但未返回音频URL");
    if (inside !== target) await this.files.copyLocalFileToProject(this.env.projectId, this.abs(inside), target);
  }

  // ---- uploads ------------------------------------------------------------------------------

  private busy<T>(work: () => Promise<T>): Promise<T> {
    return this.env.runBusy ? this.env.runBusy(work) : work();
  }

  private pick(options: host.dialog.OpenDialogOptions) {
    return (this.env.pickFile ?? openOne)(options);
  }

  async uploadCharacterVoice(character: VoiceCharacter): Promise<boolean> {
    const chosen = await this.pick({ title: tv("chooseVoiceFile", { name: character.name }), filters: [{ name: "Audios", extensions: ["wav", "mp3"] }] });
    if (!chosen) return false;
    return this.busy(async () => {
      try {
        const ext = extensionOf(chosen.split(/[\\/]/).pop() ?? "");
        if (ext !== "wav" && ext !== "mp3") throw new Error(tv("voiceWavMp3Only"));
        const duration = Number((await this.media.getAudioDuration(chosen))?.duration);
        if (!Number.isFinite(duration) || duration < VOICE_UPLOAD_MIN_SECONDS || duration > VOICE_UPLOAD_MAX_SECONDS) throw new Error(tv("voiceLength", { d: twoDecimals(duration) }));
        const target = voiceTarget(character.name, ext);
        await this.files.copyLocalFileToProject(this.env.projectId, chosen, target);
        await trimVoiceToLimit(this.abs(target), duration, this.media, tv("trimFailed"));
        this.written(target);
        await this.remove(allVoiceFiles(character.name), [target]);
        await updateVoiceMapping(this.env.projectId, character.name, VOICE_SOURCE_FILE, { voicePrompt: null, store: this.files });
        let warning = "";
        if (character.isNarrator) await this.remove(localReferenceFiles(character.name));
        else warning = await this.refreshLocalReferenceVideo(character, target);
        const message = tv("voiceAdded", { name: character.name });
        if (warning) this.notify.warning(`${message}${tv("warningJoin")}${warning}`);
        else this.notify.success(message);
        this.publish("success", tv("voiceUploaded"), character.name);
        this.setStatus(character.name, { state: "success" });
        await this.env.reload?.();
        return true;
      } catch (error) {
        const text = tv("voiceUploadFailed", { error: errorText(error) });
        this.notify.error(text);
        this.publish("error", text, character.name);
        return false;
      }
    });
  }

  private async hasVoiceFile(character: VoiceCharacter): Promise<boolean> {
    try {
      const entry = (await readVoiceMapping(this.env.projectId, this.files))[character.name];
      if (entry?.voice_source === VOICE_SOURCE_FILE) return true;
    } catch {
      // An unreadable mapping says nothing; the files decide.
    }
    const names = new Set(await this.files.listProjectFiles(this.env.projectId, VOICES_DIR).catch(() => [] as string[]));
    return plainVoiceFiles(character.name).some((p) => names.has(p.slice(VOICES_DIR.length + 1)));
  }

  async uploadReferenceVideo(character: VoiceCharacter): Promise<boolean> {
    if (character.isNarrator) return false;
    if ((await this.hasVoiceFile(character)) && !(await (this.env.confirm ?? host.dialog.confirm)(tv("confirmReplaceVoice", { name: character.name })))) return false;
    const chosen = await this.pick({ title: tv("chooseVideoFile", { name: character.name }), filters: [{ name: "Videos", extensions: ["mp4"] }] });
    if (!chosen) return false;
    return this.busy(async () => {
      try {
        if (extensionOf(chosen.split(/[\\/]/).pop() ?? "") !== "mp4") throw new Error(tv("videoMp4Only"));
        const duration = Number((await this.media.getDuration(chosen))?.duration);
        if (!Number.isFinite(duration) || duration <= 0) throw new Error(tv("videoUnreadable"));
        if (duration > REFERENCE_VIDEO_MAX_SECONDS) throw new Error(tv("videoTooLong", { d: twoDecimals(duration) }));
        if (!(await this.media.hasAudioStream(chosen))) throw new Error(tv("videoSilent"));
        await this.remove([...allVoiceFiles(character.name), ...uploadedReferenceFiles(character.name), ...localReferenceFiles(character.name)]);
        const video = uploadedReferenceVideoPath(character.name);
        await this.files.copyLocalFileToProject(this.env.projectId, chosen, video);
        const voice = fromReferenceVoicePath(character.name);
        await this.media.extractAudioTrackToWav(this.abs(video), this.abs(voice));
        const voiceSeconds = Number((await this.media.getAudioDuration(this.abs(voice)))?.duration);
        await trimVoiceToLimit(this.abs(voice), voiceSeconds, this.media, tv("trimFailed"));
        await this.media.extractFirstFrame(this.abs(video), this.abs(uploadedReferenceThumbnailPath(character.name)));
        this.written(voice, video, uploadedReferenceThumbnailPath(character.name));
        await updateVoiceMapping(this.env.projectId, character.name, VOICE_SOURCE_REFERENCE_VIDEO, { store: this.files });
        this.notify.success(tv("videoAdded", { name: character.name }));
        this.publish("success", tv("videoUploaded"), character.name);
        await this.env.reload?.();
        return true;
      } catch (error) {
        const text = tv("videoUploadFailed", { error: errorText(error) });
        this.notify.error(text);
        this.publish("error", text, character.name);
        return false;
      }
    });
  }

  // ---- the narrator's voice -------------------------------------------------------------------

  /** Secures the narrator's own generated voice and lists the voices it can take. */
  async narratorVoiceOptions(narrator: VoiceCharacter, characters: VoiceCharacter[]): Promise<NarratorVoiceOption[]> {
    try {
      const names = await this.files.listProjectFiles(this.env.projectId, VOICES_DIR).catch(() => [] as string[]);
      const present = new Set(names.map((n) => `${VOICES_DIR}/${n}`));
      let original = originalGeneratedFiles(narrator.name).find((p) => present.has(p)) ?? "";
      const own = String(narrator.voicePath ?? "");
      const ownExt = extensionOf(own.split("/").pop() ?? "");
      if (!original && own && (ownExt === "wav" || ownExt === "mp3")) {
        original = originalGeneratedPath(narrator.name, ownExt);
        await this.files.copyLocalFileToProject(this.env.projectId, this.abs(own), original);
        await this.remove(originalGeneratedFiles(narrator.name), [original]);
      }
      const others = characters
        .filter((c) => !c.isNarrator && assetNameKey(c.name) !== assetNameKey(narrator.name) && c.voicePath)
        .sort((a, b) => collator.compare(a.name, b.name))
        .map((c) => ({ label: c.name, path: String(c.voicePath), original: false }));
      return [...(original ? [{ label: tv("narratorOriginal"), path: original, original: true }] : []), ...others];
    } catch (error) {
      this.notify.error(tv("narratorPrepareFailed", { error: errorText(error) }));
      return [];
    }
  }

  async useVoiceForNarrator(narrator: VoiceCharacter, option: NarratorVoiceOption): Promise<boolean> {
    try {
      const ext = extensionOf(option.path.split("/").pop() ?? "");
      if (ext !== "wav" && ext !== "mp3") throw new Error(tv("narratorInvalidVoice"));
      const target = voiceTarget(narrator.name, ext);
      if (option.path !== target) await this.files.copyLocalFileToProject(this.env.projectId, this.abs(option.path), target);
      this.written(target);
      await this.remove([...allVoiceFiles(narrator.name), ...localReferenceFiles(narrator.name)], [target]);
      await updateVoiceMapping(this.env.projectId, narrator.name, VOICE_SOURCE_FILE, { voicePrompt: null, store: this.files });
      this.notify.success(tv("narratorChanged", { label: option.label }));
      this.publish("success", tv("narratorUpdated"), narrator.name);
      await this.env.reload?.();
      return true;
    } catch (error) {
      const text = tv("narratorFailed", { error: errorText(error) });
      this.notify.error(text);
      this.publish("error", text, narrator.name);
      return false;
    }
  }
}
