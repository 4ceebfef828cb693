// Scene script: loading the shots, splitting script parts into storyboards, saving one shot.
import type { RateLimitedTaskService } from "@/lib/tasks/rateLimitedTaskService";
import { messageOf, projectCode, readOrEmpty, type Files, type Json, type StopToken, type Toasts } from "../common";
import type { WorkspaceStatusPublisher } from "@/lib/tasks/useWorkspaceStatus";
import { countOf, pair } from "../texts";
import {
  applyEdit,
  jsonText,
  parseReply,
  PRE_CLIPPED_DIR,
  renumber,
  SCRIPT_DIR,
  scriptPartNumber,
  scriptParts,
  shotsOfStoryboard,
  storyboardFileName,
  storyboardNames,
  taskCodeFor,
  type EditValues,
  type Shot,
} from "./model";

export interface SceneScriptDeps {
  files: Files;
  chat: () => Promise<Pick<RateLimitedTaskService, "generate_assets_characters">>;
  status: WorkspaceStatusPublisher;
  toast: Toasts;
}

export interface SceneScriptData {
  project: Json | null;
  scriptParts: string[];
  storyboardFiles: string[];
  shots: Shot[];
}

export async function loadSceneScript(files: Files, projectId: string): Promise<SceneScriptData> {
  const [project, texts, jsons] = await Promise.all([
    files.get(projectId) as Promise<Json | null>,
    files.listProjectTextFiles(projectId, PRE_CLIPPED_DIR),
    files.listProjectFiles(projectId, SCRIPT_DIR, "json"),
  ]);
  const boards = storyboardNames(jsons);
  const parsed = await Promise.all(
    boards.map(async (name) => {
      const path = `${SCRIPT_DIR}/${name}`;
      const raw = await files.readProjectTextFile(projectId, path);
      const m = /(\d+)\.json$/i.exec(name);
      return shotsOfStoryboard(raw.trim() ? JSON.parse(raw) : null, m ? Number.parseInt(m[1], 10) : null, path);
    }),
  );
  return { project, scriptParts: scriptParts(texts), storyboardFiles: boards, shots: parsed.flat() };
}

type FileResult = { kind: "generated" | "skipped"; file: string } | { kind: "cancelled" };

async function processPart(
  projectId: string,
  file: string,
  opts: { overwrite: boolean; project: Json | null; token: StopToken },
  deps: SceneScriptDeps,
): Promise<FileResult> {
  const part = scriptPartNumber(file);
  if (!part) throw new Error(pair(`无法识别分片编号：${file}`, `Cannot tell the part number of: ${file}`));
  const target = `${SCRIPT_DIR}/${storyboardFileName(part)}`;
  if (!opts.overwrite && (await readOrEmpty(deps.files, projectId, target)).trim()) return { kind: "skipped", file: storyboardFileName(part) };
  const content = (await deps.files.readProjectTextFile(projectId, `${PRE_CLIPPED_DIR}/${file}`)).trim();
  if (!content) throw new Error(pair(`分片文件内容为空：${file}`, `The part file is empty: ${file}`));
  const project = opts.project ?? ((await deps.files.get(projectId)) as Json | null);
  if (!project) throw new Error(pair("项目不存在或已删除", "The project does not exist or was deleted"));
  const service = await deps.chat();
  const reply = await service.generate_assets_characters(projectCode(projectId), content, taskCodeFor(project), true, () => opts.token.stopped, (record: Json) => {
    const taskNo = String(record?.taskNo ?? "").trim();
    const progress = Number(record?.progress);
    deps.status.running(pair("远端分镜任务处理中", "Remote storyboard task in progress"), taskNo ? `TaskNo: ${taskNo}` : file, deps.status.createPercentProgress({ percent: progress > 0 ? Math.min(99, progress) : 1 }));
  });
  if (opts.token.stopped) return { kind: "cancelled" };
  const doc = renumber(parseReply(String(reply ?? "")), part);
  await deps.files.writeProjectTextFile(projectId, target, jsonText(doc));
  return { kind: "generated", file: storyboardFileName(part) };
}

export interface SceneScriptRun {
  projectId: string;
  project: Json | null;
  partFilter: number | null;
  overwrite: boolean;
  token: StopToken;
  reload: () => Promise<unknown>;
}

export async function runSceneScript(run: SceneScriptRun, deps: SceneScriptDeps): Promise<"cancelled" | "failed" | "completed"> {
  const { status, toast } = deps;
  const generated: string[] = [];
  const skipped: string[] = [];
  const failures: string[] = [];
  let cancelled = false;
  try {
    let files = scriptParts(await deps.files.listProjectTextFiles(run.projectId, PRE_CLIPPED_DIR));
    if (run.partFilter !== null) files = files.filter((f) => scriptPartNumber(f) === run.partFilter);
    if (files.length === 0) throw new Error(pair("未找到可处理的剧本分片，请先完成剧本导入", "No script parts to process. Import the script first"));
    status.running(pair("开始分镜脚本生成", "Starting storyboard script generation"), pair(`共 ${files.length} 个分片`, `${countOf(files.length, "part")} total`), status.createPercentProgress({ percent: 1 }));
    for (let i = 0; i < files.length; i++) {
      if (run.token.stopped) {
        cancelled = true;
        break;
      }
      const file = files[i];
      status.running(pair("正在生成分镜脚本", "Generating storyboard scripts"), `${i + 1}/${files.length} ${file}`, status.createPercentProgress({ percent: Math.max(1, Math.round((i / files.length) * 100)) }));
      try {
        const result = await processPart(run.projectId, file, { overwrite: run.overwrite, project: run.project, token: run.token }, deps);
        if (result.kind === "cancelled") {
          cancelled = true;
          break;
        }
        (result.kind === "generated" ? generated : skipped).push(result.file);
      } catch (error) {
        if (run.token.stopped) {
          cancelled = true;
          break;
        }
        failures.push(`${file}: ${messageOf(error)}`);
      }
    }
    await run.reload();
    if (cancelled) {
      status.idle(pair("分镜脚本处理已停止", "Storyboard script processing stopped"));
      toast.info(pair("分镜脚本处理已停止", "Storyboard script processing stopped"));
      return "cancelled";
    }
    if (failures.length) {
      status.error(pair("分镜脚本处理失败", "Storyboard script processing failed"), failures.join("\n"));
      toast.error(pair(`分镜脚本处理失败 ${failures.length} 个分片`, `Storyboard script processing failed for ${countOf(failures.length, "part")}`));
      return "failed";
    }
    const summary = [
      generated.length ? pair(`生成 ${generated.length} 个分片`, `generated ${countOf(generated.length, "part")}`) : "",
      skipped.length ? pair(`跳过 ${skipped.length} 个已存在文件`, `skipped ${countOf(skipped.length, "existing file")}`) : "",
    ]
      .filter(Boolean)
      .join(pair("｜", " | "));
    status.success(pair("分镜脚本处理完成", "Storyboard script processing complete"), summary);
    toast.success(summary || pair("分镜脚本处理完成", "Storyboard script processing complete"));
    return "completed";
  } catch (error) {
    const message = messageOf(error);
    status.error(pair("分镜脚本生成失败", "Storyboard script generation failed"), message);
    toast.error(pair(`分镜脚本生成失败：${message}`, `Storyboard script generation failed: ${message}`));
    return "failed";
  }
}

export async function saveShot(projectId: string, shot: Shot, edit: EditValues, deps: Pick<SceneScriptDeps, "files" | "status" | "toast">): Promise<boolean> {
  try {
    if (shot.part === null) throw new Error(pair(`未找到分镜 ${shot.sceneId}`, `Shot not found: ${shot.sceneId}`));
    const raw = await deps.files.readProjectTextFile(projectId, shot.sourceFile);
    const doc = applyEdit(JSON.parse(raw.trim() ? raw : "{}"), shot.part, shot.sceneId, edit);
    await deps.files.writeProjectTextFile(projectId, shot.sourceFile, jsonText(doc));
    deps.status.success(pair("分镜已保存", "Shot saved"), `${shot.sceneId} -> ${shot.sourceFile}`);
    deps.toast.success(pair(`${shot.sceneId} 已保存`, `${shot.sceneId} saved`));
    return true;
  } catch (error) {
    const message = messageOf(error);
    deps.status.error(pair("保存分镜失败", "Failed to save the shot"), message);
    deps.toast.error(pair(`保存分镜失败：${message}`, `Failed to save the shot: ${message}`));
    return false;
  }
}
