/*
 * Places two to four still images on a dark 3840x2160 canvas by building an ffmpeg filter graph as
 * text and encoding one PNG frame from it. Both merge functions check the input files, the output
 * extension and a clash between output and inputs first, so a refused request neither creates a
 * folder nor starts ffmpeg. They then pass the paths and the graph to run_merge, where the order
 * of the inputs decides which cell each image fills.
 */
#include "media/image.h"

#include <fmt/format.h>

#include "media/paths.h"
#include "media/process.h"
#include "util/unicode.h"

namespace lumetra::media::image {

namespace {

// The grid fills the canvas exactly: across, 16 + 1888 + 32 + 1888 + 16 = 3840, and down, 16 +
// 1048 + 32 + 1048 + 16 = 2160. Change one number and the others must follow.
constexpr int kCanvasWidth = 3840;
constexpr int kCanvasHeight = 2160;
// The side-by-side filter spells this colour and its sizes out in its own string, so a change here
// has to be repeated there.
constexpr const char* kBackground = "0x181818";
constexpr int kGridCellWidth = 1888;
constexpr int kGridCellHeight = 1048;
// Cell i sits at (kGridX[i], kGridY[i]), row by row, so index 2 is bottom left. Four entries are
// the reason the grid stops at four images.
constexpr int kGridX[] = {16, 1936, 16, 1936};
constexpr int kGridY[] = {16, 16, 1096, 1096};

bool has_png_extension(const fs::path& output) {
  const std::string ext = paths::extension_text(output);
  return ext.size() == 3 && util::ascii_lower(ext) == "png";
}

std::string png_extension_text() { return "合并图片的输出文件必须使用 .png 扩展名"; }
std::string overwrite_text() { return "合并图片的输出路径不能覆盖输入图片"; }

// The -i options must keep the order of `inputs`, because the graph refers to them by position as
// [0:v], [1:v] and so on.
MediaResult<fs::path> run_merge(const std::vector<fs::path>& inputs, const std::string& filter, const fs::path& output) {
  LUMETRA_CHECK(paths::ensure_parent_dir(output));
  std::vector<std::string> args;
  for (const auto& in : inputs) {
    args.push_back("-i");
    args.push_back(paths::tool_path(in));
  }
  for (const char* a : {"-filter_complex"}) args.push_back(a);
  args.push_back(filter);
  // The colour source behind the canvas has no end of its own; taking a single frame is what lets
  // ffmpeg finish.
  for (const char* a : {"-map", "[out]", "-frames:v", "1", "-an", "-c:v", "png", "-compression_level", "6", "-y"}) {
    args.push_back(a);
  }
  args.push_back(paths::tool_path(output));
  auto run = process::FfmpegRunner::make_default().run_ffmpeg(args);
  if (!run) {
    paths::cleanup_partial_file(output);
    return std::unexpected(run.error());
  }
  return output;
}

}  // namespace

// Each image is fitted into a 16:9 box of 1888x1062 and centred by padding: a 1000x1000 picture
// becomes 1062x1062 with 413 pixels on either side. The boxes then sit (2160 - 1062) / 2 = 549
// pixels from the top.
std::string build_side_by_side_filter() {
  return "[0:v]scale=1888:1062:force_original_aspect_ratio=decrease,pad=1888:1062:(ow-iw)/2:(oh-ih)/2:color=0x181818,"
         "setsar=1[left];[1:v]scale=1888:1062:force_original_aspect_ratio=decrease,pad=1888:1062:(ow-iw)/2:(oh-ih)/"
         "2:color=0x181818,setsar=1[right];color=c=0x181818:s=3840x2160[canvas];[canvas][left]overlay=x=16:y=(H-h)/"
         "2[first];[first][right]overlay=x=1936:y=(H-h)/2,format=rgb24[out]";
}

MediaResult<std::string> build_contact_sheet_filter(std::size_t n) {
  if (n < 3 || n > 4) return std::unexpected(std::string("道具参考板仅支持 3 到 4 张图片"));
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < n; ++i) {
    pieces.push_back(fmt::format(
        "[{}:v]scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2:color={},setsar=1[cell{}]", i,
        kGridCellWidth, kGridCellHeight, kGridCellWidth, kGridCellHeight, kBackground, i));
  }
  pieces.push_back(fmt::format("color=c={}:s={}x{}[canvas]", kBackground, kCanvasWidth, kCanvasHeight));
  // Overlays form a chain, each drawing on the result before it. With three images: canvas + cell0
  // gives placed0, placed0 + cell1 gives placed1, placed1 + cell2 gives out, the label run_merge
  // maps.
  for (std::size_t i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    const std::string base = i == 0 ? std::string("canvas") : fmt::format("placed{}", i - 1);
    const std::string result = last ? std::string("out") : fmt::format("placed{}", i);
    pieces.push_back(fmt::format("[{}][cell{}]overlay=x={}:y={}{}[{}]", base, i, kGridX[i], kGridY[i],
                                 last ? ",format=rgb24" : "", result));
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ";";
    out += pieces[i];
  }
  return out;
}

MediaResult<fs::path> merge_images_side_by_side(const fs::path& left, const fs::path& right, const fs::path& output) {
  LUMETRA_CHECK(paths::ensure_file_exists(left, "左侧输入图片"));
  LUMETRA_CHECK(paths::ensure_file_exists(right, "右侧输入图片"));
  if (!has_png_extension(output)) return std::unexpected(png_extension_text());
  if (paths::same_path(output, left) || paths::same_path(output, right)) return std::unexpected(overwrite_text());
  return run_merge({left, right}, build_side_by_side_filter(), output);
}

MediaResult<fs::path> merge_images_contact_sheet(const std::vector<fs::path>& images, const fs::path& output) {
  // Two images take the side-by-side layout, since the grid filter refuses fewer than three.
  if (images.size() == 2) return merge_images_side_by_side(images[0], images[1], output);
  if (images.size() < 2 || images.size() > 4) return std::unexpected(std::string("道具参考板仅支持 2 到 4 张图片"));
  for (const auto& img : images) {
    LUMETRA_CHECK(paths::ensure_file_exists(img, "输入图片"));
    if (paths::same_path(output, img)) return std::unexpected(overwrite_text());
  }
  if (!has_png_extension(output)) return std::unexpected(png_extension_text());
  LUMETRA_TRY(const std::string filter, build_contact_sheet_filter(images.size()));
  return run_merge(images, filter, output);
}

}  // namespace lumetra::media::image
