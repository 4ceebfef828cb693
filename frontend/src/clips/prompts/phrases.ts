// The fixed phrases of a group prompt, each as a Chinese and an English text.
export interface PhrasePair {
  zh: string;
  en: string;
}

export const NO_SUBTITLES: PhrasePair = { zh: "不要字幕，不要背景音乐", en: "No subtitles and no background music" };
export const STYLE_PREFIX: PhrasePair = { zh: "画面风格：", en: "Visual style: " };
export const VOICE_MATCH: PhrasePair = {
  zh: "人物说话音色与参考音频视频完全一致，但台词严格以分镜中的为准，不要重复参考音频视频中的台词。",
  en: "Character speaking voices must exactly match the reference audio/video, but the dialogue must strictly follow the storyboard and must not repeat dialogue from the reference audio/video.",
};
export const OLD_VOICE_MATCH_ZH = "人物说话音色与参考音频视频完全一致。";
export const OLD_REQUIREMENT: PhrasePair = {
  zh: "要求：注意透视关系，人物、场景、道具比列协调。增加必要的音效和对白。依据需要演绎场景和道具的大小方位和方向，人物要完全一致。人物的心理 OS 不要说出来，只有声音但是嘴不要动。场景参考图中有多个视角，请你灵活理解。",
  en: "Requirements: Preserve accurate perspective and keep characters, environments, and props proportionally consistent. Add necessary sound effects and dialogue. Interpret the size, position, and direction of scenes and props as needed. Characters must remain completely consistent. Do not speak a character's inner monologue aloud. If it is voice-only, keep the mouth still. If scene reference images include multiple angles, interpret them flexibly.",
};
export const DIALOGUE_END: PhrasePair = {
  zh: "不要让台词结束在最后一秒。要把台词完整说完，之后还有 至少0.5s时间。",
  en: " Do not let dialogue end in the final second. Make sure the dialogue is fully spoken, with at least 0.5s remaining afterward.",
};
export const NO_TWINS: PhrasePair = {
  zh: "视频全程禁止出现外形、着装、配饰完全一致的人物，禁止生成同款分身、双胞胎效果，同一画面中仅保留单个对应人物，不出现人物重复复刻。",
  en: " Throughout the video, do not show characters with completely identical appearance, clothing, and accessories. Do not generate identical duplicates or twin effects. Keep only one instance of each corresponding character in the same frame, with no repeated character replicas.",
};
export const FULL_REQUIREMENT: PhrasePair = {
  zh:
    "注意透视关系，人物、场景、道具比列协调。增加必要的音效和对白。依据需要演绎场景和道具的大小方位和方向，人物要完全一致。人物的心理 OS 不要说出来，只有声音但是嘴不要动。场景参考图中有多个视角，请你灵活理解。" +
    DIALOGUE_END.zh +
    NO_TWINS.zh +
    "如果有群演，同班同学，路人等群体性角色，不要复制同样的外貌。如果有手机，电脑，笔记本等带有屏幕的设备，如果它背对画面，不要把显示屏上的内容放在设备的背面。",
  en:
    " Preserve accurate perspective and keep characters, environments, and props proportionally consistent. Add necessary sound effects and dialogue. Interpret the size, position, and direction of scenes and props as needed. Characters must remain completely consistent. Do not speak a character's inner monologue aloud. If it is voice-only, keep the mouth still. If scene reference images include multiple angles, interpret them flexibly." +
    DIALOGUE_END.en +
    NO_TWINS.en +
    " If there are extras, classmates, passersby, or other group characters, do not duplicate the same appearance. If there are phones, computers, laptops, or other screen-equipped devices and their screens face away from the camera, do not place screen content on the backs of the devices.",
};
export const OLD_COMBINED_REQUIREMENT: PhrasePair = { zh: OLD_REQUIREMENT.zh + DIALOGUE_END.zh, en: OLD_REQUIREMENT.en + DIALOGUE_END.en };

export const REFERENCE_MARKERS = ["参考图说明：", "参考信息说明：", "Reference info:"];
export const REFERENCE_LINE_START: PhrasePair = { zh: "参考信息说明：", en: "Reference info: " };
