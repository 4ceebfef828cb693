// Character and wardrobe jobs: loading, describing characters, designing costumes, costume pictures,
// adding a character by hand.
import { updateProjectTextFile } from "@/lib/storyboard/fileChain";
import { isStopError } from "@/lib/workspace/runs";
import { jsonText, messageOf, parseOr, projectCode, readOrEmpty, resolutionOf, storyboardFiles, type Json, type SectionDeps, type StopToken } from "../common";
import {
  addCharacter,
  buildRows,
  characterModels,
  charactersOf,
  costumeEntriesOf,
  costumeFolder,
  costumePrompt,
  parseChatReply,
  STEP1,
  suggestedPart,
  wardrobeFileName,
  wardrobeFiles,
  wardrobePrompt,
  type CharacterRow,
  type ImageModel,
  type NewCharacter,
  type PartRow,
} from "./model";
import { countOf, pair } from "../texts";

export const SOURCE = "角色服装生成";

export interface CharacterData {
  models: ImageModel[];
  parts: PartRow[];
  characters: CharacterRow[];
}

const progressOf = (record: Json) => {
  const p = Number(record?.progress);
  return p > 0 ? p : 1;
};
const taskNoOf = (record: Json) => String(record?.taskNo ?? "").trim();

export async function loadCharacters(deps: Pick<SectionDeps, "files">, projectId: string, fetchModels: () => Promise<unknown[]>): Promise<CharacterData> {
  const { files } = deps;
  const [models, jsons, characterFiles] = await Promise.all([
    fetchModels().catch(() => [] as unknown[]),
    files.listProjectFiles(projectId, "assets/script", "json"),
    files.listProjectFiles(projectId, "assets/characters").catch(() => [] as string[]),
  ]);
  const characters = charactersOf(parseOr(await readOrEmpty(files, projectId, STEP1), null));
  const boards = await storyboardFiles(files, projectId);
  const designsList = wardrobeFiles(jsons);
  const [storyboardParts, designs] = await Promise.all([
    Promise.all(boards.map(async (b) => ({ part: b.part, suggested: suggestedPart(parseOr(await files.readProjectTextFile(projectId, b.path), null)) }))),
    Promise.all(designsList.map(async (d) => ({ part: d.part, fileName: d.name, entries: costumeEntriesOf(parseOr(await files.readProjectTextFile(projectId, `assets/script/${d.name}`), null), d.part) }))),
  ]);
  const parts = [...new Set([...storyboardParts.map((p) => p.part), ...designs.map((d) => d.part)])].filter((p) => p > 0);
  const pictureFiles: Record<number, string[]> = {};
  await Promise.all(parts.map(async (p) => (pictureFiles[p] = await files.listProjectFiles(projectId, costumeFolder(p)).catch(() => []))));
  return { models: characterModels(models), ...buildRows({ characters, characterFiles, storyboardParts, designs, pictureFiles }) };
}

export async function describeCharacters(projectId: string, token: StopToken, deps: SectionDeps): Promise<boolean> {
  const { status } = deps;
  try {
    const boards = await storyboardFiles(deps.files, projectId);
    if (!boards.length) throw new Error(pair("未找到 voice_scenes_out_part*.json，请先完成分镜脚本生成。", "No voice_scenes_out_part*.json found. Generate the storyboard scripts first."));
    const texts = await Promise.all(boards.map((b) => deps.files.readProjectTextFile(projectId, b.path)));
    status.running(pair("正在识别角色描述", "Identifying character descriptions"), "character_design", undefined, true);
    const service = await deps.tasks();
    const reply = await service.submit_character_appearance_desc(
      projectCode(projectId),
      texts.join("\n\n"),
      "character_design",
      (record: Json) => status.running(pair("远端角色识别处理中", "Remote character identification in progress"), taskNoOf(record) ? `TaskNo: ${taskNoOf(record)}` : "character_design", status.createPercentProgress({ percent: progressOf(record) })),
      () => token.stopped,
    );
    if (token.stopped) {
      status.warning(pair("角色生成已停止", "Character generation stopped"), undefined, undefined, true);
      return false;
    }
    const described = jsonText(parseChatReply(String(reply ?? "")));
    await updateProjectTextFile(deps.files, projectId, STEP1, () => ({ text: described, result: undefined }));
    status.success(pair("角色描述已写入", "Character descriptions written"), STEP1, undefined, true);
    return true;
  } catch (error) {
    // A stop during the remote task ends its wait with the task client's cancellation text.
    if (token.stopped || isStopError(error)) status.warning(pair("角色生成已停止", "Character generation stopped"), undefined, undefined, true);
    else status.error(pair("角色生成失败", "Character generation failed"), messageOf(error), undefined, true);
    return false;
  }
}

export type Strategy = "regen_desc_and_image" | "keep_desc_regen_image";

/** The parts a costume design runs for. */
export function partsToDesign(rows: PartRow[], selected: number[], skipDesigned: boolean, strategy: Strategy): number[] {
  return rows
    .filter((r) => selected.includes(r.part))
    .filter((r) => (skipDesigned || strategy === "keep_desc_regen_image" ? !r.designed : true))
    .map((r) => r.part);
}

export async function designWardrobe(projectId: string, parts: number[], token: StopToken, deps: SectionDeps): Promise<boolean> {
  const { status } = deps;
  if (!parts.length) {
    status.warning(pair("没有需要设计服装的分片", "No parts need a wardrobe design"), pair("可取消“跳过已设计服装分片”或选择尚未设计的分片", "Clear \"Skip parts with a wardrobe design\" or select parts not designed yet"), undefined, true);
    return false;
  }
  try {
    const boards = await storyboardFiles(deps.files, projectId);
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      const pp = String(part).padStart(2, "0");
      if (token.stopped) {
        status.warning(pair("服装设计已停止", "Wardrobe design stopped"), undefined, undefined, true);
        return false;
      }
      const board = boards.find((b) => b.part === part);
      const path = board?.path ?? `assets/script/voice_scenes_out_part${pp}.json`;
      const storyboard = await deps.files.readProjectTextFile(projectId, path);
      status.running(pair(`正在设计 EP${pp} 服装`, `Designing wardrobe for EP${pp}`), `${i + 1}/${parts.length}`, status.createCountProgress({ completed: i, total: parts.length }), true);
      const service = await deps.tasks();
      const reply = await service.design_wardrobe(
        projectCode(projectId),
        wardrobePrompt(path, part, storyboard),
        "character_wardrobe_ref_mode",
        (record: Json) =>
          status.running(pair(`远端 EP${pp} 服装设计处理中`, `Remote wardrobe design for EP${pp} in progress`), taskNoOf(record) ? `TaskNo: ${taskNoOf(record)}` : "character_wardrobe_ref_mode", status.createPercentProgress({ percent: progressOf(record) })),
        () => token.stopped,
      );
      if (token.stopped) {
        status.warning(pair("服装设计已停止", "Wardrobe design stopped"), undefined, undefined, true);
        return false;
      }
      await deps.files.writeProjectTextFile(projectId, `assets/script/${wardrobeFileName(part)}`, jsonText(parseChatReply(String(reply ?? ""))));
    }
    status.success(pair("服装设计完成", "Wardrobe design complete"), pair(`已写入 ${parts.length} 个 wardrobe_part 文件`, `wrote ${countOf(parts.length, "wardrobe_part file")}`), status.createCountProgress({ completed: parts.length, total: parts.length }), true);
    return true;
  } catch (error) {
    if (token.stopped || isStopError(error)) status.warning(pair("服装设计已停止", "Wardrobe design stopped"), undefined, undefined, true);
    else status.error(pair("服装设计失败", "Wardrobe design failed"), messageOf(error), undefined, true);
    return false;
  }
}

export async function generateCostumes(
  input: { projectId: string; project: Json | null; rows: CharacterRow[]; selected: number[]; skipExisting: boolean; model: ImageModel | null; token: StopToken },
  deps: SectionDeps,
): Promise<boolean> {
  const { status } = deps;
  if (!input.model) {
    deps.toast.error(pair("图片生成服务未加载", "The image service is not loaded"));
    return false;
  }
  const model = input.model;
  const entries = input.rows.flatMap((row) =>
    row.costumes.filter((c) => input.selected.includes(c.part) && (!input.skipExisting || !c.picture)).map((c) => ({ row, entry: c })),
  );
  if (!entries.length) {
    status.warning(pair("没有需要生成的服装图片", "No wardrobe images to generate"), pair("请选择有服装描述且缺图的分片", "Select parts that have wardrobe descriptions and missing images"), undefined, true);
    return false;
  }
  const size = resolutionOf(input.project);
  try {
    for (let i = 0; i < entries.length; i++) {
      if (input.token.stopped) {
        status.warning(pair("服装图片生成已停止", "Wardrobe image generation stopped"), undefined, undefined, true);
        return false;
      }
      const { row, entry } = entries[i];
      const name = row.profile.name;
      status.running(pair(`正在生成 ${name} 服装图`, `Generating wardrobe image for ${name}`), pair(`${i + 1}/${entries.length}｜EP${String(entry.part).padStart(2, "0")}`, `${i + 1}/${entries.length} | EP${String(entry.part).padStart(2, "0")}`), status.createCountProgress({ completed: i, total: entries.length }), true);
      const service = await deps.tasks();
      const url = await service.image_auto_generate({
        project_code: projectCode(input.projectId),
        service_name: model.service,
        task_code: model.taskCode,
        prompt: costumePrompt(name, row.profile.description, entry),
        width: Math.max(1, size.width),
        height: Math.max(1, size.height),
        aspect_ratio: size.aspectRatio,
        output_filename: entry.expected,
        on_progress: (record: Json) => status.running(pair(`远端 ${name} 服装图处理中`, `Remote wardrobe image for ${name} in progress`), taskNoOf(record) ? `TaskNo: ${taskNoOf(record)}` : model.name, status.createPercentProgress({ percent: progressOf(record) })),
        check_cancelled_callback: () => input.token.stopped,
      });
      await deps.files.downloadFile(input.projectId, entry.expected, url);
    }
    status.success(pair("服装图片生成完成", "Wardrobe image generation complete"), pair(`已处理 ${entries.length} 张`, `processed ${countOf(entries.length, "image")}`), status.createCountProgress({ completed: entries.length, total: entries.length }), true);
    return true;
  } catch (error) {
    if (input.token.stopped || isStopError(error)) status.warning(pair("服装图片生成已停止", "Wardrobe image generation stopped"), undefined, undefined, true);
    else status.error(pair("服装图片生成失败", "Wardrobe image generation failed"), messageOf(error), undefined, true);
    return false;
  }
}

export async function addCharacterByHand(projectId: string, form: NewCharacter, deps: Pick<SectionDeps, "files" | "status" | "toast">): Promise<boolean> {
  try {
    await updateProjectTextFile(deps.files, projectId, STEP1, (text) => ({ text: jsonText(addCharacter(text, form)), result: undefined }));
    deps.toast.success(pair(`已新增角色：${form.name.trim()}`, `Character added: ${form.name.trim()}`));
    deps.status.success(pair("角色已新增", "Character added"), form.name.trim(), undefined, true);
    return true;
  } catch (error) {
    const message = messageOf(error);
    deps.toast.error(pair(`新增角色失败：${message}`, `Failed to add the character: ${message}`));
    deps.status.error(pair("新增角色失败", "Failed to add the character"), message, undefined, true);
    return false;
  }
}
