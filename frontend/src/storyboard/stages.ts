// What each pipeline section takes in, does and gives out, for the overview of sections without a page.
export interface StagePanel {
  title: string;
  items: string[];
}

export interface StageDescription {
  stage: string;
  input: StagePanel;
  process: StagePanel;
  result: StagePanel;
}

type Row = [stage: string, input: [string, string, string, string], process: [string, string, string, string], result: [string, string, string, string]];

// Each panel: Chinese title, English title, Chinese items, English items (items joined by "|").
const STAGES: Record<string, Row> = {
  "premium-pipeline-script": [
    "01",
    ["剧本内容", "Script Input", "故事正文|章节结构|角色名称|语言类型", "Story text|Chapter structure|Character names|Language"],
    ["剧本整理", "Script Prep", "导入本地剧本|拆分章节|校验角色名|保存源内容", "Import local script|Split chapters|Check character names|Save source"],
    ["剧本资产", "Script Assets", "原始剧本|结构化章节|角色清单", "Raw script|Structured chapters|Character list"],
  ],
  "premium-pipeline-assets": [
    "02",
    ["资产范围", "Asset Scope", "角色|场景|道具|换装|配音需求", "Characters|Scenes|Props|Wardrobe|Voice needs"],
    ["资产生成", "Assets", "批量生成描述|生成参考图|单项重生|角色合并", "Batch descriptions|Generate reference images|Regenerate item|Merge characters"],
    ["资产库", "Asset Library", "角色资产|场景资产|道具资产|换装素材", "Character assets|Scene assets|Prop assets|Wardrobe assets"],
  ],
  "premium-pipeline-storyboard": [
    "03",
    ["分镜输入", "Storyboard Input", "剧本分片|角色资产|场景资产|镜头规则", "Script parts|Character assets|Scene assets|Shot rules"],
    ["分镜生成", "Storyboard", "生成分镜记录|生成镜头图|按分片筛选|复核缺失资产", "Generate records|Generate shot images|Filter by part|Review missing assets"],
    ["分镜结果", "Storyboard Results", "分镜 JSON|镜头参考图|分片统计", "Storyboard JSON|Shot reference images|Part stats"],
  ],
  "premium-pipeline-video-clips": [
    "04",
    ["视频输入", "Video Input", "分镜记录|镜头参考图|导演笔记|角色音色", "Storyboard records|Shot reference images|Director notes|Character voices"],
    ["片段生成", "Video Clips", "生成分组提示词|提交视频任务|轮询任务进度|播放分组视频", "Generate group prompts|Submit video tasks|Poll task progress|Play group videos"],
    ["视频片段", "Video Clips", "单镜视频|分组视频|片段索引", "Shot videos|Group videos|Clip index"],
  ],
  "premium-pipeline-supplement": [
    "05",
    ["补镜范围", "Revision Scope", "缺失分组|补充镜头描述|参考资产|目标时长", "Target groups|Revision notes|Reference assets|Target duration"],
    ["补镜处理", "Clip Revision", "创建补镜组|生成补充镜头|替换失败片段|回写分组", "Select shots|Generate revised clips|Review revisions|Write back groups"],
    ["补镜结果", "Clip Revision Results", "补充片段|分组映射|替换记录", "Revised clips|Group mapping|Revision log"],
  ],
  "premium-pipeline-free-video": [
    "06",
    ["自由生成输入", "Custom Video Input", "视频提示词|参考图|首尾帧|画面比例", "Video prompt|Reference images|First/last frames|Aspect ratio"],
    ["自由生成", "Custom Video", "选择模型|上传参考素材|提交生成任务|保存素材", "Choose model|Upload references|Submit generation|Save assets"],
    ["自由素材", "Custom Assets", "自由视频|参考素材|任务记录", "Custom videos|Reference assets|Task records"],
  ],
  "premium-pipeline-video-merge": [
    "07",
    ["合成输入", "Merge Input", "分组视频|补镜片段|自由素材|排序规则", "Group videos|Revised clips|Free assets|Ordering rules"],
    ["片段合成", "Merge Clip", "扫描视频片段|调整片段顺序|执行合成|导出草稿", "Scan clips|Adjust order|Run merge|Export draft"],
    ["合成结果", "Merge Results", "完整视频|合成清单|导出记录", "Full video|Merge list|Export log"],
  ],
  "premium-pipeline-cover": [
    "08",
    ["封面输入", "Cover Input", "项目风格|主角资产|关键画面|标题方向", "Project style|Lead character assets|Key visual|Title direction"],
    ["封面生成", "Cover", "生成封面提示词|提交出图任务|筛选封面|保存主视觉", "Generate cover prompt|Submit image task|Review covers|Save key visual"],
    ["封面结果", "Cover Results", "封面图|提示词版本|发布素材", "Cover image|Prompt version|Publishing assets"],
  ],
};

const OTHER: Row = [
  "--",
  ["模块输入", "Module Input", "项目上下文|模块参数|本地素材", "Project context|Module parameters|Local assets"],
  ["模块处理", "Module Processing", "读取项目数据|执行模块任务|同步结果", "Read project data|Run module task|Sync results"],
  ["模块结果", "Module Results", "生成结果|任务记录|本地文件", "Generated results|Task records|Local files"],
];

function panel([zhTitle, enTitle, zhItems, enItems]: [string, string, string, string], english: boolean): StagePanel {
  return { title: english ? enTitle : zhTitle, items: (english ? enItems : zhItems).split("|") };
}

/** The stage of a section id in the interface language (English when it starts with "en"). */
export function describeStage(sectionId: string, english: boolean): StageDescription {
  const [stage, input, process, result] = Object.prototype.hasOwnProperty.call(STAGES, sectionId) ? STAGES[sectionId] : OTHER;
  return { stage, input: panel(input, english), process: panel(process, english), result: panel(result, english) };
}
