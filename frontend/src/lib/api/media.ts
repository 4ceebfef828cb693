// Media tools of the back end; paths are absolute, results are the written files' paths.
import { invoke } from "@/host";
import { defined } from "./json";

export interface PreprocessOptions {
  srtFile?: string | null;
  fontSize?: number;
  subtitleMaxWidthRatio?: number;
  targetWidth?: number | null;
  targetHeight?: number | null;
}

export interface SegmentOptions {
  segmentSeconds?: number;
  minSegmentSeconds?: number | null;
  targetWidth?: number | null;
  targetHeight?: number | null;
}

export interface VideoDimensions {
  width: number;
  height: number;
}

export interface VideoMetadata extends VideoDimensions {
  fileSizeBytes: number;
  /** Seconds; null when the probe gave no finite value. */
  duration: number | null;
  frameRate: number | null;
}

export interface MediaDuration {
  duration: number | null;
}

export interface MediaToolPaths {
  ffmpeg: string;
  ffprobe: string;
}

export const mediaApi = {
  getToolPaths: () => invoke<MediaToolPaths>("media_get_tool_paths"),
  getVideoDimensions: (videoFile: string) => invoke<VideoDimensions>("media_get_video_dimensions", { videoFile }),
  getVideoMetadata: (videoFile: string) => invoke<VideoMetadata>("media_get_video_metadata", { videoFile }),
  getDuration: (path: string) => invoke<MediaDuration>("media_get_duration", { path }),
  getAudioDuration: (audioFile: string) => invoke<MediaDuration>("media_get_audio_duration", { audioFile }),
  getFileModifiedTimeMs: (path: string) => invoke<number | null>("media_get_file_modified_time_ms", { path }),
  hasAudioStream: (videoFile: string) => invoke<boolean>("media_has_audio_stream", { videoFile }),
  extractAudioTrackToWav: (videoFile: string, outputAudio: string) =>
    invoke<string>("media_extract_audio_track_to_wav", { videoFile, outputAudio }),
  mergeImagesContactSheet: (imageFiles: string[], outputImage: string) =>
    invoke<string>("media_merge_images_contact_sheet", { imageFiles, outputImage }),
  createReferenceVideoFromImageAndAudio: (imageFile: string, audioFile: string, outputVideo: string, maxDurationSeconds = 4) =>
    invoke<string>("media_create_reference_video_from_image_and_audio", { imageFile, audioFile, outputVideo, maxDurationSeconds }),
  preprocessVideoForConcat: (inputVideo: string, outputVideo: string, options: PreprocessOptions = {}) =>
    invoke<string>(
      "media_preprocess_video_for_concat",
      defined({
        inputVideo,
        outputVideo,
        srtFile: options.srtFile ?? null,
        fontSize: options.fontSize,
        subtitleMaxWidthRatio: options.subtitleMaxWidthRatio,
        targetWidth: options.targetWidth ?? null,
        targetHeight: options.targetHeight ?? null,
      }),
    ),
  /** The paths of the written segments, in order. */
  preprocessVideoSegments: (inputVideo: string, outputDir: string, outputFileStem: string, options: SegmentOptions = {}) =>
    invoke<string[]>("media_preprocess_video_segments", {
      inputVideo,
      outputDir,
      outputFileStem,
      segmentSeconds: options.segmentSeconds ?? 300,
      minSegmentSeconds: options.minSegmentSeconds ?? null,
      targetWidth: options.targetWidth ?? null,
      targetHeight: options.targetHeight ?? null,
    }),
  applyVideoLabel: (inputVideo: string, outputVideo: string, options: { text?: string; fontSize?: number } = {}) =>
    invoke<string>("media_apply_video_label", { inputVideo, outputVideo, text: options.text, fontSize: options.fontSize }),
  concatVideos: (videoFiles: string[], outputFile: string) => invoke<boolean>("media_concat_videos", { videoFiles, outputFile }),
  extractFirstFrame: (videoFile: string, outputImage: string) => invoke<string>("media_extract_first_frame", { videoFile, outputImage }),
  extractLastFrame: (videoFile: string, outputImage: string) => invoke<string>("media_extract_last_frame", { videoFile, outputImage }),
  trimAudioToDuration: (audioFile: string, maxDuration = 4, outputAudio?: string) =>
    invoke<string>("media_trim_audio_to_duration", defined({ audioFile, outputAudio, maxDuration })),
  getAudioDurationFromFilename: (audioFilename: string) => invoke<number | null>("media_get_audio_duration_from_filename", { audioFilename }),
};
