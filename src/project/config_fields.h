#pragma once
// The values of a project_config.json that a record is built from, and nothing else. A listing reads
// thousands of these files: one pass over the text picks out these keys without building the
// document; whatever that pass does not handle goes through the full JSON parser instead, so both
// give the same values.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"

namespace lumetra::project {

struct ConfigValue {
  enum class Kind : std::uint8_t { absent, null, boolean, string, number_unsigned, number_integer, number_float, array, object };
  Kind kind = Kind::absent;
  std::string_view text;  // a string's content
  std::uint64_t u = 0;    // number_unsigned
  std::int64_t i = 0;     // number_integer
};

struct ConfigResolution {
  ConfigValue self;
  ConfigValue width, height, aspectRatio, aspect_ratio, description, name;
};

struct ConfigStyle {
  ConfigValue self;
  ConfigValue name, description, imgUrl, img_url, bgColor, bg_color, imgPath, img_path;
};

// Values are views into the text given to scan_config_fields (or its storage), or into the document
// given to config_fields_of.
struct ConfigFields {
  ConfigValue projectName, project_name, projectType, project_type, projectMode, project_mode;
  ConfigValue scriptLanguage, script_language, redrawTarget, redraw_target;
  ConfigValue redrawStylePrompt, redraw_style_prompt, redraw_style_prompt_zh;
  ConfigValue characterReferenceImageMode, character_reference_image_mode;
  ConfigValue createdAt, created_at, createdTime, created_time, projectCode, project_code;
  ConfigResolution videoResolution, video_resolution, imageResolution, image_resolution;
  ConfigStyle style;
};

// The fields of a valid UTF-8 text holding one JSON object, in one pass; unescaped strings go to
// storage, which must then stay unchanged while the fields are used. False: the text is something the
// pass leaves to the full parser (not an object, invalid, \u escapes, a byte order mark, numbers beyond
// 64 bits, deep nesting); out is then unspecified.
bool scan_config_fields(std::string_view text, ConfigFields& out, std::string& storage);

// The fields of a parsed document (all absent unless it is an object); the document must outlive them.
ConfigFields config_fields_of(const Json& config);

}  // namespace lumetra::project
