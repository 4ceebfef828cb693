// Character voice loading, saving, AI matching and creating a member voice.
import { jsonText, messageOf, parseOr, readOrEmpty, storyboardFiles, trimmed, type Json, type SectionDeps } from "../common";
import {
  BUILT_IN_VOICES,
  LIBRARY,
  libraryDoc,
  MAPPING,
  mappingDoc,
  mappingFromMatches,
  matchPrompt,
  projectGroup,
  readMapping,
  readMatches,
  readVoices,
  STEP1,
  updatedVoiceFlags,
  voicedCharacters,
  type Mapping,
  type Voice,
  type VoicedCharacter,
} from "./model";
import { countOf, pair } from "../texts";
import { updateProjectTextFile } from "@/lib/storyboard/fileChain";

export interface VoiceMember {
  getVoices(languageCode: string): Promise<unknown>;
  createVoice(payload: Json): Promise<unknown>;
}

export interface VoiceData {
  project: Json | null;
  characters: VoicedCharacter[];
  library: Voice[];
  mapping: Mapping;
}

export async function updateVoiceFlags(deps: Pick<SectionDeps, "files">, projectId: string): Promise<void> {
  const boards = await storyboardFiles(deps.files, projectId);
  if (!boards.length) return;
  const docs = await Promise.all(boards.map(async (b) => parseOr(await readOrEmpty(deps.files, projectId, b.path), null)));
  // On the file's chain, so a flag update never drops what another writer just merged.
  await updateProjectTextFile(deps.files, projectId, STEP1, (text) => {
    const next = updatedVoiceFlags(parseOr(text, null), docs);
    return { text: next ? jsonText(next) : null, result: undefined };
  });
}

export async function loadVoices(projectId: string, deps: SectionDeps, member: VoiceMember, quiet = false): Promise<VoiceData | null> {
  const { status } = deps;
  if (!quiet) status.running(pair("加载角色声音配置", "Loading character voices"), pair("读取角色、音色库与已保存映射", "Reading characters, voice library, and saved mappings"));
  try {
    const project = (await deps.files.get(projectId)) as Json | null;
    await updateVoiceFlags(deps, projectId);
    const [step1, mappingText, libraryText] = await Promise.all([STEP1, MAPPING, LIBRARY].map((p) => readOrEmpty(deps.files, projectId, p)));
    const mode = trimmed(project?.projectMode);
    const characters = voicedCharacters(parseOr(step1, null), mode);
    const mapping = readMapping(parseOr(mappingText, {}));
    let library = readVoices(parseOr(libraryText, {}));
    try {
      const fetched = readVoices(await member.getVoices(String(project?.scriptLanguage ?? "").includes("中文") ? "zh-CN" : "en-US"));
      if (fetched.length) {
        library = fetched;
        await deps.files.writeProjectTextFile(projectId, LIBRARY, jsonText(libraryDoc(fetched)));
      }
    } catch (error) {
      if (!library.length) library = BUILT_IN_VOICES;
      deps.toast.warning(pair(`音色库在线更新失败，已使用本地缓存：${messageOf(error)}`, `The voice library could not be updated online; using the local cache: ${messageOf(error)}`));
    }
    if (!quiet) status.success(pair("角色声音配置已加载", "Character voices loaded"), pair(`${characters.length} 个角色，${library.length} 个音色`, `${countOf(characters.length, "character")}, ${countOf(library.length, "voice")}`));
    return { project, characters, library, mapping };
  } catch (error) {
    const message = messageOf(error);
    status.error(pair("加载角色声音配置失败", "Failed to load character voices"), message);
    deps.toast.error(pair(`加载角色声音配置失败：${message}`, `Failed to load character voices: ${message}`));
    return null;
  }
}

export async function saveMapping(projectId: string, mapping: Mapping, character: string, deps: Pick<SectionDeps, "files" | "status" | "toast">): Promise<boolean> {
  const entry = mapping[character];
  if (!entry?.voice_name) {
    deps.toast.warning(pair("请先选择音色", "Choose a voice first"));
    return false;
  }
  try {
    await deps.files.writeProjectTextFile(projectId, MAPPING, jsonText(mappingDoc(mapping)));
    deps.status.success(pair("角色声音配置已保存", "Character voices saved"), `${character} -> ${entry.voice_name}`);
    deps.toast.success(pair(`已保存 ${character} 的音色配置：${entry.voice_name} (倍速: ${entry.speed})`, `Saved the voice of ${character}: ${entry.voice_name} (speed: ${entry.speed})`));
    return true;
  } catch (error) {
    const message = messageOf(error);
    deps.status.error(pair("保存角色音色失败", "Failed to save the character voice"), message);
    deps.toast.error(pair(`保存失败：${message}`, `Save failed: ${message}`));
    return false;
  }
}

/** Runs the voice match; answers the new mapping, or null when nothing was taken. */
export async function autoMatch(
  input: { projectId: string; data: VoiceData; confirm: () => Promise<boolean> },
  deps: SectionDeps,
): Promise<Mapping | null> {
  const { status, toast } = deps;
  const { data } = input;
  if (!data.characters.length) {
    toast.warning(pair("请先加载角色列表", "Load the character list first"));
    return null;
  }
  const mode = trimmed(data.project?.projectMode);
  const group = projectGroup(mode);
  const candidates = group ? data.library.filter((v) => v.voice_group === group) : data.library;
  if (!candidates.length) {
    toast.warning(pair("音色库为空，无法匹配", "The voice library is empty; nothing to match"));
    return null;
  }
  if (Object.keys(data.mapping).length && !(await input.confirm())) return null;
  status.running(pair("AI 自动匹配音色", "AI voice matching"), pair("正在调用 voice_match 任务", "Calling voice_match task"));
  try {
    const service = await deps.tasks();
    // The voice match goes under the project id as it is.
    const record = await service.submit_voice_match(input.projectId, matchPrompt(data.characters, candidates, mode), "voice_match", (r: Json) =>
      status.running(pair("AI 自动匹配音色", "AI voice matching"), trimmed(r?.status) || pair("等待任务完成", "Waiting for task completion")),
    );
    const mapping = mappingFromMatches(data.characters, readMatches((record as Json)?.resultData), data.library);
    const k = Object.keys(mapping).length;
    if (!k) throw new Error(pair("未发现有效的匹配结果", "No valid match was found"));
    await deps.files.writeProjectTextFile(input.projectId, MAPPING, jsonText(mappingDoc(mapping)));
    status.success(pair("角色声音配置已保存", "Character voices saved"), pair(`已为 ${k} 个角色匹配音色`, `Matched voices for ${countOf(k, "character")}`));
    toast.success(pair(`已成功为 ${k} 个角色匹配音色`, `Matched voices for ${countOf(k, "character")}`));
    return mapping;
  } catch (error) {
    const message = messageOf(error);
    status.error(pair("AI 自动匹配失败", "AI matching failed"), message);
    toast.error(pair(`AI 自动匹配失败：${message}`, `AI matching failed: ${message}`));
    return null;
  }
}

export interface CreateVoiceForm {
  voiceName: string;
  description: string;
  voiceUrl: string;
  gender: string;
  style: string;
}

export async function createMemberVoice(form: CreateVoiceForm, group: string, member: VoiceMember, deps: Pick<SectionDeps, "toast">): Promise<boolean> {
  const name = form.voiceName.trim();
  const description = form.description.trim();
  const url = form.voiceUrl.trim();
  if (!name) return void deps.toast.warning(pair("音色名称不能为空", "The voice name cannot be empty")), false;
  if (!description) return void deps.toast.warning(pair("描述不能为空", "The description cannot be empty")), false;
  if (!url) return void deps.toast.warning(pair("音频 URL 不能为空", "The audio URL cannot be empty")), false;
  try {
    await member.createVoice({ voiceName: name, gender: form.gender, voiceGroup: group, style: form.style.trim(), description, voiceUrl: url });
    deps.toast.success(pair(`音色创建成功：${name}`, `Voice created: ${name}`));
    return true;
  } catch (error) {
    deps.toast.error(pair(`创建自主音色失败：${messageOf(error)}`, `Failed to create the voice: ${messageOf(error)}`));
    return false;
  }
}
