#pragma once
// A long storyboard goes to the page in pages: its first shots with the file, the rest held here
// and handed out by range, so no single answer carries the whole file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "project/messages.h"
#include "project/record.h"
#include "util/json.h"

namespace lumetra::project {

// Keeps the first `first` shots of `storyboard` (its chapters' "scenes" in order) and holds the rest
// for read_storyboard_page; answers {"token", "rest"} for them, or none when nothing was held
// (not a storyboard with chapters, or no more than `first` shots).
std::optional<Json> hold_storyboard_rest(const ProjectRecord& record, Json& storyboard, std::size_t first);

// {"shots": [...]}: the held shots [offset, offset + limit) of `token`, each handed out once; the
// hold ends with its last shot, after a while unread, or when newer holds push it out. A token that
// is unknown, of another project, or asked for a shot already handed out is refused.
Outcome<Json> read_storyboard_page(const ProjectRecord& record, std::string_view token, std::size_t offset,
                                   std::size_t limit);

}  // namespace lumetra::project
