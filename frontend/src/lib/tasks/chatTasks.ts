// Chat and text tasks: descriptions, breakdowns, wardrobe designs, voice matching and prompt rewrites.
import { chatInput, cleanOptimizedPrompt, extract_chat_response } from "./chatAnswers";
import { GenerationTaskCore, text, type Check, type Progress } from "./generationTaskCore";
import { TaskError, taskText } from "./taskErrors";
import { describeError, isSuccessStatus, type TaskRecord } from "./taskService";

export interface ChatTaskOptions {
  content: string;
  task_code?: string | null;
  emptyMessage?: string;
  poll_interval?: number | null;
  sleep_after_submit?: number | null;
  on_progress?: Progress;
  check_cancelled_callback?: Check;
  fallbackTaskCode?: string | null;
}

export class ChatTasks extends GenerationTaskCore {
  async submit_chat_text_task(project_code: string, options: ChatTaskOptions): Promise<TaskRecord> {
    const projectCode = this.requireProject(project_code);
    const content = text(options?.content);
    if (!content) throw new TaskError("invalid-input", options?.emptyMessage || taskText("内容不能为空", "The content must not be empty"));
    return this.submit_task_auto({
      project_code: projectCode,
      task_code: options.task_code,
      input_params: chatInput(content),
      sleep_after_submit: options.sleep_after_submit ?? 2,
      poll_interval: options.poll_interval ?? 2,
      on_progress: options.on_progress,
      check_cancelled_callback: options.check_cancelled_callback,
    });
  }

  /** The chat answer of a successful record, re-read a few times when the service is late with it. */
  private async chatAnswerOf(record: TaskRecord): Promise<string> {
    if (!isSuccessStatus(record.status)) throw this.failureOf(record, taskText("任务执行失败，未知错误", "The task failed with an unknown error"));
    let answer = extract_chat_response(record);
    const taskNo = text(record.taskNo);
    for (let attempt = 0; !answer && taskNo && attempt < 3; attempt++) {
      await this.sleep(1000);
      answer = extract_chat_response(await this.get_task_status(taskNo));
    }
    if (!answer) throw new TaskError("task-failed", taskText("任务成功但未返回有效内容", "Task succeeded but returned no valid content"));
    return answer;
  }

  async submit_chat_text_result(project_code: string, options: ChatTaskOptions): Promise<string> {
    const projectCode = this.requireProject(project_code);
    const content = text(options?.content);
    if (!content) throw new TaskError("invalid-input", options?.emptyMessage || taskText("内容不能为空", "The content must not be empty"));
    let record: TaskRecord;
    try {
      record = await this.submit_chat_text_task(projectCode, options);
    } catch (error) {
      const fallback = text(options.fallbackTaskCode);
      if (fallback && /getforcejson|forcejson|llmserviceconfig/i.test(describeError(error))) {
        return this.submit_assets_desc(projectCode, content, fallback, options.on_progress, options.check_cancelled_callback);
      }
      throw error;
    }
    return this.chatAnswerOf(record);
  }

  async submit_reference_chat_task(
    project_code: string,
    options: { content: string; task_type?: string | null; sleep_after_submit?: number | null; on_progress?: Progress; check_cancelled_callback?: Check; prefer_backend_timeout?: boolean },
  ): Promise<string> {
    const record = await this.submit_chat_text_task(project_code, {
      content: options?.content,
      task_code: options?.task_type,
      emptyMessage: taskText("小说内容不能为空", "The novel text must not be empty"),
      sleep_after_submit: options?.sleep_after_submit ?? 2,
      poll_interval: 2,
      on_progress: options?.on_progress,
      check_cancelled_callback: options?.check_cancelled_callback,
    });
    return this.chatAnswerOf(record);
  }

  private chatRecord(project_code: string, content: string, task_code: string, emptyMessage: string, first: number, poll: number, on_progress?: Progress, check?: Check) {
    return this.submit_chat_text_task(project_code, { content, task_code, emptyMessage, sleep_after_submit: first, poll_interval: poll, on_progress, check_cancelled_callback: check });
  }

  private async chatText(project_code: string, content: string, task_code: string, emptyMessage: string, on_progress?: Progress, check?: Check) {
    return this.chatAnswerOf(await this.chatRecord(project_code, content, task_code, emptyMessage, 2, 2, on_progress, check));
  }

  scene_breakdown_import_task(project_code: string, content: string, task_code = "scene_breakdown_import", poll_interval = 4, on_progress?: Progress, check?: Check) {
    return this.chatRecord(project_code, content, task_code || "scene_breakdown_import", taskText("导入分镜提示词不能为空", "The storyboard import prompt must not be empty"), 2, poll_interval, on_progress, check);
  }

  submit_character_appearance_desc(project_code: string, content: string, task_code = "character_desc", on_progress?: Progress, check?: Check) {
    return this.chatText(project_code, content, task_code || "character_desc", taskText("角色文本不能为空", "The character text must not be empty"), on_progress, check);
  }

  /** `timeout` is accepted for callers that pass one; the wait has no deadline. */
  submit_assets_desc(project_code: string, content: string, task_code = "set_desc_plus", on_progress?: Progress, check?: Check, _timeout?: number) {
    return this.chatText(project_code, content, task_code || "set_desc_plus", taskText("提示词不能为空", "The prompt must not be empty"), on_progress, check);
  }

  design_wardrobe(project_code: string, content: string, task_code = "character_wardrobe_ref_mode", on_progress?: Progress, check?: Check) {
    return this.chatText(project_code, content, task_code || "character_wardrobe_ref_mode", taskText("服装设计提示词不能为空", "The wardrobe design prompt must not be empty"), on_progress, check);
  }

  submit_set_and_props_desc(project_code: string, content: string, task_code = "identify_set_and_props_plus", on_progress?: Progress, check?: Check) {
    return this.chatRecord(project_code, content, task_code || "identify_set_and_props_plus", taskText("提示词不能为空", "The prompt must not be empty"), 3, 2, on_progress, check);
  }

  submit_voice_match(project_code: string, content: string, task_code = "voice_match", on_progress?: Progress) {
    return this.chatRecord(project_code, content, task_code || "voice_match", taskText("提示词不能为空", "The prompt must not be empty"), 3, 1, on_progress);
  }

  async optimize_ref2v_prompt(project_code: string, prompt: string, goal?: string | null, note?: string | null, script_language?: string | null, task_code?: string | null, on_progress?: Progress): Promise<string> {
    const body = text(prompt);
    if (!body) throw new TaskError("invalid-input", taskText("当前视频 Prompt 正文不能为空", "The video prompt text must not be empty"));
    const aim = text(goal) || "叙事连贯性";
    const extra = text(note);
    const language = text(script_language) || "中文剧本";
    const content = [
      "你是一个专门优化文生视频提示词的助手。",
      "请基于“当前视频 Prompt 正文”进行改写优化，并严格遵守以下要求：",
      "1. 只输出优化后的视频 Prompt 正文，不要输出解释、分析、标题、前后缀、Markdown、代码块、引号。",
      "2. 不要输出“参考图说明”、图片链接、图片 token、参考图参数、参考图顺序说明。",
      "3. 保留原始分镜的核心剧情、镜头意图、主体关系和动作方向。",
      "4. 如果优化目标是“叙事连贯性”，重点优化人物动作衔接、镜头切换自然度、时序逻辑和主体一致性。",
      "5. 如果优化目标是“有敏感信息无法生成”，请在尽量不改变原意的前提下，改写为更安全、更易通过生成审核的表达。",
      "6. 若用户提供补充说明，必须结合补充说明一起优化。",
      "7. 项目是英文剧本时，请输出英文视频 Prompt；项目是中文剧本时，请输出中文视频 Prompt。",
      "8. 输出内容必须可直接拼接回最终 Prompt 中使用。",
      "",
      `项目剧本语言：${language}`,
      `优化目标：${aim}`,
      `补充说明：${extra || "无"}`,
      "",
      "用户请求：",
      `${extra || aim}，帮我优化：${body}`,
    ].join("\n");
    const answer = await this.submit_chat_text_result(project_code, {
      content,
      task_code: text(task_code) || "ref2v_prompt_optimize",
      emptyMessage: taskText("当前视频 Prompt 正文不能为空", "The video prompt text must not be empty"),
      sleep_after_submit: 2,
      poll_interval: 1,
      on_progress,
      fallbackTaskCode: "set_desc_plus",
    });
    const cleaned = cleanOptimizedPrompt(answer);
    if (!cleaned) throw new TaskError("task-failed", taskText("Prompt 优化结果为空", "The prompt optimization returned nothing"));
    return cleaned;
  }

  generate_assets_characters(project_code: string, content: string, task_code = "character_design") {
    return this.submit_character_appearance_desc(project_code, content, task_code || "character_design");
  }

  generate_assets_sets(project_code: string, content: string, task_code = "set_design") {
    return this.submit_assets_desc(project_code, content, task_code || "set_design");
  }

  async generate_assets_props(project_code: string, content: string, task_code = "prop_design") {
    const record = await this.submit_set_and_props_desc(project_code, content, task_code || "prop_design");
    const answer = isSuccessStatus(record.status) ? extract_chat_response(record) : "";
    if (!answer) throw new TaskError("task-failed", text(record.errorMessage) || taskText("道具描述生成失败，未返回有效内容", "Prop description generation returned no valid content"));
    return answer;
  }
}
