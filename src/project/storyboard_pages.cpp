/*
 * Splits a large storyboard so that it can be delivered in pages. The first call leaves the
 * leading scenes in the JSON, moves the others into an in-memory hold and returns a token with
 * their count. Later calls present that token to move slices out, and each scene can be handed out
 * once. Holds disappear when fully read, when idle too long, or when newer ones push them out.
 */
#include "project/storyboard_pages.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <list>
#include <mutex>
#include <random>
#include <vector>

namespace lumetra::project {

namespace {

using Clock = std::chrono::steady_clock;
// A load reads its pages one after another; a hold left by a load that was given up goes soon.
constexpr auto kUnreadFor = std::chrono::seconds(60);
// Limits the memory used by unfinished loads; the hold created longest ago is dropped first.
constexpr std::size_t kMaxHolds = 4;

struct Hold {
  std::string token;
  std::string project_id;
  std::vector<Json> shots;
  std::vector<bool> taken;
  // Number of shots not yet taken; the hold is erased when it reaches 0.
  std::size_t left = 0;
  Clock::time_point touched;
};

// Guards g_holds and the holds in it.
std::mutex g_mutex;
std::list<Hold> g_holds;  // newest first

std::string new_token() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 2; ++i) {
    auto bits = random();
    // Two 64-bit random values at four bits per digit give 32 hex digits.
    for (int j = 0; j < 16; ++j, bits >>= 4) token += hex[bits & 15];
  }
  return token;
}

// Must be called with g_mutex held.
void drop_stale(Clock::time_point now) {
  g_holds.remove_if([now](const Hold& h) { return now - h.touched > kUnreadFor; });
}

}  // namespace

// Returns nullopt and leaves the storyboard unchanged when it has no chapter array or no more than
// first scenes.
std::optional<Json> hold_storyboard_rest(const ProjectRecord& record, Json& storyboard, std::size_t first) {
  if (!storyboard.is_object()) return std::nullopt;
  auto chapters = storyboard.find("chapters");
  if (chapters == storyboard.end() || !chapters->is_array()) return std::nullopt;
  std::size_t total = 0;
  for (auto& chapter : *chapters) {
    if (!chapter.is_object()) continue;
    auto scenes = chapter.find("scenes");
    if (scenes != chapter.end() && scenes->is_array()) total += scenes->size();
  }
  if (total <= first) return std::nullopt;
  Hold hold;
  hold.shots.reserve(total - first);
  std::size_t kept = 0;
  for (auto& chapter : *chapters) {
    if (!chapter.is_object()) continue;
    auto scenes = chapter.find("scenes");
    if (scenes == chapter.end() || !scenes->is_array()) continue;
    // kept never exceeds first, so the subtraction cannot wrap. With first = 5 and chapters of 3,
    // 4 and 2 scenes, 3, 2 and 0 stay and 4 move to the hold.
    const std::size_t keep = std::min(scenes->size(), first - kept);
    kept += keep;
    auto from = scenes->begin() + static_cast<std::ptrdiff_t>(keep);
    std::move(from, scenes->end(), std::back_inserter(hold.shots));
    scenes->erase(from, scenes->end());
  }
  hold.taken.assign(hold.shots.size(), false);
  hold.left = hold.shots.size();
  hold.project_id = record.id;
  hold.token = new_token();
  hold.touched = Clock::now();
  Json answer = {{"token", hold.token}, {"rest", hold.shots.size()}};
  std::lock_guard lock(g_mutex);
  drop_stale(hold.touched);
  g_holds.push_front(std::move(hold));
  while (g_holds.size() > kMaxHolds) g_holds.pop_back();
  return answer;
}

Outcome<Json> read_storyboard_page(const ProjectRecord& record, std::string_view token, std::size_t offset,
                                   std::size_t limit) {
  std::lock_guard lock(g_mutex);
  const auto now = Clock::now();
  drop_stale(now);
  auto hold = std::find_if(g_holds.begin(), g_holds.end(),
                           [&](const Hold& h) { return h.token == token && h.project_id == record.id; });
  if (hold == g_holds.end()) return fail("分镜分页已失效", "The storyboard page is no longer held");
  // Comparing limit with what remains avoids overflow in offset + limit. An offset at or past the
  // end gives an empty page, not an error.
  const std::size_t end = offset >= hold->shots.size() ? offset : offset + std::min(limit, hold->shots.size() - offset);
  Json shots = Json::array();
  // The whole range is checked before anything is moved, so a page that overlaps a taken one fails
  // without consuming shots.
  for (std::size_t i = offset; i < end; ++i) {
    if (hold->taken[i]) return fail("分镜分页已失效", "The storyboard page is no longer held");
  }
  for (std::size_t i = offset; i < end; ++i) {
    shots.push_back(std::move(hold->shots[i]));
    hold->taken[i] = true;
  }
  hold->left -= end - offset;
  hold->touched = now;
  if (hold->left == 0) g_holds.erase(hold);
  Json answer = Json::object();
  answer["shots"] = std::move(shots);
  return answer;
}

}  // namespace lumetra::project
