// Member-service commands: subscriptions and orders, notifications, remote configuration, styles and
// announcements.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/table.h"
#include "services/authenticated.h"
#include "services/config_values.h"
#include "services/notifications.h"
#include "services/payments.h"
#include "services/percent_encoding.h"
#include "services/protocol.h"
#include "services/session.h"
#include "services/styles.h"
#include "util/unicode.h"

namespace lumetra::commands {

namespace asio = boost::asio;
namespace svc = services::lumetra;
using std::chrono::seconds;

namespace {

// Evaluates expr once into a helper variable, leaves the coroutine with its error text on failure,
// and otherwise moves the value into a new variable. COMMERCE_ARG(raw, ...) declares both raw_r
// and raw. It expands to several statements, so it must stand directly in a block, never as the
// body of an if without braces. The error must already be text, as Args gives; an AppError result
// needs user_message() and is checked by hand. An optional argument still yields a std::optional.
#define COMMERCE_ARG(decl, expr)                         \
  auto decl##_r = (expr);                                \
  if (!decl##_r) co_return std::unexpected(decl##_r.error()); \
  auto decl = std::move(*decl##_r)

// Returns an owned copy, so the result does not depend on the lifetime of the text it was cut
// from.
std::string trimmed(std::string_view s) { return std::string(util::trim(s)); }

// An optional sign and at least one digit, nothing else, within 64 bits.
std::optional<std::int64_t> parse_i64_strict(const std::string& text) {
  std::string_view s = text;
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first and
  // remembered.
  bool plus = false;
  if (!s.empty() && s.front() == '+') {
    plus = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Without this test "+-5" would lose its plus and then parse as -5. "++5" needs no test of its
  // own: its second plus fails the digit check.
  if (plus && s.front() == '-') return std::nullopt;
  // The sign is left out only for the digit check; s keeps its minus for the conversion. A lone
  // "-" leaves no digits and is refused.
  std::string_view digits = s.front() == '-' ? s.substr(1) : s;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The text is known to be digits by now, so what is left to catch is the range:
  // "9223372036854775807" passes, while "9223372036854775808" gives an error code and no value.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Repeats the id exactly as the caller sent it. This text is not localized, unlike the AppError
// messages.
std::string invalid_id(const std::string& id) { return "invalid id: " + id; }

// ---- subscriptions and orders ----

asio::awaitable<Answer> subscription_list_products(Call) {
  co_return answer(co_await svc::get_with_auth(svc::Method::Get, "/member/subscription/products", std::nullopt,
                                               seconds(15)));
}

// Works on the envelope itself, because a reply without data is a valid answer here and becomes
// JSON null instead of an error. That is why it fetches the token first and does not use
// get_with_auth.
asio::awaitable<Answer> subscription_get_current(Call) {
  auto token = svc::auth_token_required();
  if (!token) co_return std::unexpected(token.error().user_message());
  auto envelope = co_await svc::send_and_check_region(svc::Method::Get, "/member/subscription/current", *token,
                                                      std::nullopt, seconds(15));
  if (!envelope) co_return std::unexpected(envelope.error().user_message());
  co_return envelope->data ? *envelope->data : Json(nullptr);
}

// Checks the payload locally, posts it, and then adds a QR code to the reply if there is a payment
// address. A payload that fails the checks costs no request.
asio::awaitable<Answer> subscription_create_order(Call call) {
  Args args(call);
  COMMERCE_ARG(payload, args.required<Json>("payload"));
  // An array, a text or null gets this message about the format; otherwise the caller would be
  // told of a missing field.
  if (!payload.is_object()) {
    co_return std::unexpected(
        AppError::localized("subscription.invalid_payload", "订阅订单参数格式不正确",
                            "The subscription order payload is invalid")
            .user_message());
  }
  for (const char* key : {"productCode", "idempotencyKey"}) {
    auto it = payload.find(key);
    // The order of the tests matters: get_ref is reached only for a value known to be a string.
    // Trimming serves the test alone, so " " is refused, but " A1 " is later sent with its spaces.
    if (it == payload.end() || !it->is_string() || util::trim(it->get_ref<const std::string&>()).empty()) {
      co_return std::unexpected(AppError::localized("subscription.required_field", fmt::format("{} 不能为空", key),
                                                    fmt::format("{} is required", key))
                                    .user_message());
    }
  }
  // The payload goes out as the caller built it. No idempotencyKey is made up here, so choosing
  // and reusing one is up to the caller.
  auto data = co_await svc::get_with_auth(svc::Method::Post, "/member/subscription/orders", payload, seconds(30));
  if (!data) co_return std::unexpected(data.error().user_message());
  if (data->is_object()) {
    auto url = data->find("paymentUrl");
    // A missing, non-text or blank paymentUrl is no error: the data is then answered without
    // "qrSvg". The code is drawn from the address as received, not from the trimmed text.
    if (url != data->end() && url->is_string() && !util::trim(url->get_ref<const std::string&>()).empty()) {
      auto svg = svc::generate_qrcode_svg(url->get<std::string>());
      if (!svg) co_return std::unexpected(svg.error().user_message());
      (*data)["qrSvg"] = std::move(*svg);
    }
  }
  co_return std::move(*data);
}

asio::awaitable<Answer> subscription_get_order(Call call) {
  Args args(call);
  COMMERCE_ARG(raw, args.required<std::string>("orderNo"));
  // The path below is built from the checked order number, not from the raw argument.
  auto order_no = svc::required_subscription_order_no(raw);
  if (!order_no) co_return std::unexpected(order_no.error().user_message());
  // Encoded so that an order number can never step onto another path.
  co_return answer(co_await svc::get_with_auth(
      svc::Method::Get, "/member/subscription/orders/" + svc::percent_encode(*order_no), std::nullopt, seconds(15)));
}

asio::awaitable<Answer> subscription_list_orders(Call call) {
  Args args(call);
  COMMERCE_ARG(page_num, args.optional<std::uint32_t>("pageNum"));
  COMMERCE_ARG(page_size, args.optional<std::uint32_t>("pageSize"));
  // Page numbers start at 1: both a missing pageNum and 0 give page 1.
  const std::uint32_t num = page_num.value_or(1) == 0 ? 1 : page_num.value_or(1);
  // The size is kept within 1 to 100: missing gives 10, 0 gives 1, and 250 gives 100.
  std::uint32_t size = page_size.value_or(10);
  if (size == 0) size = 1;
  if (size > 100) size = 100;
  co_return answer(co_await svc::get_with_auth(
      svc::Method::Get, fmt::format("/member/subscription/orders?pageNum={}&pageSize={}", num, size), std::nullopt,
      seconds(15)));
}

asio::awaitable<Answer> subscription_close_order(Call call) {
  Args args(call);
  COMMERCE_ARG(raw, args.required<std::string>("orderNo"));
  auto order_no = svc::required_subscription_order_no(raw);
  if (!order_no) co_return std::unexpected(order_no.error().user_message());
  // Only success or failure matters here, so post_with_auth is used and null is answered. The
  // order number is encoded before "/close" is added, so that the slash remains a path separator.
  auto done = co_await svc::post_with_auth(
      svc::Method::Post, "/member/subscription/orders/" + svc::percent_encode(*order_no) + "/close", std::nullopt,
      seconds(15));
  if (!done) co_return std::unexpected(done.error().user_message());
  co_return Json(nullptr);
}

asio::awaitable<Answer> pay_query_wechat_order(Call call) {
  Args args(call);
  COMMERCE_ARG(raw, args.required<std::string>("orderNo"));
  const std::string order_no = trimmed(raw);
  // A dot needs no encoding in a URL, so "." or ".." would survive percent_encode and be read as a
  // step in the path. Both are refused with the same message as an empty order number.
  if (order_no.empty() || svc::is_dot_segment(order_no)) {
    co_return std::unexpected(
        AppError::localized("payment.order_no_required", "orderNo 不能为空", "orderNo is required").user_message());
  }
  auto data = co_await svc::get_with_auth(svc::Method::Get, "/pay/wechat/queryPayOrder/" + svc::percent_encode(order_no),
                                          std::nullopt, seconds(10));
  if (!data) co_return std::unexpected(data.error().user_message());
  Json out = Json::object();
  // The caller gets the trimmed order number back, which may differ from the one it sent, next to
  // the service's data under "status".
  out["orderNo"] = order_no;
  out["status"] = std::move(*data);
  co_return out;
}

// ---- notifications and announcements ----

asio::awaitable<Answer> list_paged(Call call, std::string path, std::uint32_t default_size) {
  // The Call still has the name it was invoked by, so argument errors name the real command and
  // not this shared helper.
  Args args(call);
  COMMERCE_ARG(client, args.required<std::string>("client"));
  COMMERCE_ARG(lang, args.required<std::string>("lang"));
  COMMERCE_ARG(page_num, args.optional<std::uint32_t>("pageNum"));
  COMMERCE_ARG(page_size, args.optional<std::uint32_t>("pageSize"));
  // Defaults apply only to missing or null values. Unlike subscription_list_orders, an explicit 0
  // or a large size is handed on unchanged.
  co_return answer(co_await svc::list_notifications(std::move(path), std::move(client), std::move(lang),
                                                    page_num.value_or(1), page_size.value_or(default_size)));
}

asio::awaitable<Answer> notification_list_unread(Call call) {
  co_return co_await list_paged(std::move(call), "/member/notification/unread", 50);
}
asio::awaitable<Answer> notification_list_history(Call call) {
  co_return co_await list_paged(std::move(call), "/member/notification/list", 50);
}
asio::awaitable<Answer> announcement_list_unread(Call call) {
  co_return co_await list_paged(std::move(call), "/member/announcement/unread", 50);
}
// The default page size is 20 here, against 50 for the other three lists.
asio::awaitable<Answer> announcement_list_history(Call call) {
  co_return co_await list_paged(std::move(call), "/member/announcement/list", 20);
}

// The path must arrive complete, with its query values already encoded; nothing is encoded here.
asio::awaitable<Answer> post_read(std::string path) {
  auto done = co_await svc::post_with_auth(svc::Method::Post, std::move(path), std::nullopt, seconds(10));
  if (!done) co_return std::unexpected(done.error().user_message());
  co_return Json(nullptr);
}

asio::awaitable<Answer> notification_mark_read(Call call) {
  Args args(call);
  COMMERCE_ARG(id, args.required<std::string>("id"));
  COMMERCE_ARG(client, args.required<std::string>("client"));
  COMMERCE_ARG(lang, args.required<std::string>("lang"));
  // The path is built from the parsed number and not from the text, so "+7" and "007" both address
  // notification 7, and no other characters of the id can reach the path.
  auto number = parse_i64_strict(id);
  if (!number) co_return std::unexpected(invalid_id(id));
  co_return co_await post_read(fmt::format("/member/notification/{}/read?client={}&lang={}", *number,
                                           svc::percent_encode(client), svc::percent_encode(lang)));
}

asio::awaitable<Answer> announcement_mark_read(Call call) {
  Args args(call);
  COMMERCE_ARG(id, args.required<std::string>("id"));
  COMMERCE_ARG(client, args.optional<std::string>("client"));
  COMMERCE_ARG(lang, args.required<std::string>("lang"));
  auto number = parse_i64_strict(id);
  if (!number) co_return std::unexpected(invalid_id(id));
  // An empty client counts as a missing one: the query then has lang alone, instead of an empty
  // "client=".
  std::string path = client && !client->empty()
                         ? fmt::format("/member/announcement/{}/read?client={}&lang={}", *number,
                                       svc::percent_encode(*client), svc::percent_encode(lang))
                         : fmt::format("/member/announcement/{}/read?lang={}", *number, svc::percent_encode(lang));
  co_return co_await post_read(std::move(path));
}

// ---- remote configuration and styles ----

asio::awaitable<Answer> config_get(Call call) {
  Args args(call);
  COMMERCE_ARG(key, args.required<std::string>("configKey"));
  COMMERCE_ARG(use_cache, args.optional<bool>("useCache"));
  COMMERCE_ARG(force_refresh, args.optional<bool>("forceRefresh"));
  // With neither flag given, the cache may be used and no refresh is forced.
  co_return answer(co_await svc::fetch_config(std::move(key), use_cache.value_or(true), force_refresh.value_or(false)));
}

// Gathers three sources into one answer: the styles listed for the region, the custom styles
// stored locally, and the "select_style" configuration. The region affects only the first and
// forceRefresh only the last.
asio::awaitable<Answer> config_get_select_style(Call call) {
  Args args(call);
  COMMERCE_ARG(force_refresh, args.optional<bool>("forceRefresh"));
  COMMERCE_ARG(region, args.optional<std::string>("region"));
  // Each remote part degrades to its empty or default form; only argument errors reach the caller.
  auto presets = co_await svc::list_styles(std::move(region));
  auto custom = svc::load_custom_styles_lossy();
  auto config = co_await svc::fetch_config("select_style", true, force_refresh.value_or(false));
  // Stays empty when the fetch failed, which tells the response builder that there is no
  // configuration. The error itself is dropped, as is one from list_styles, which becomes an empty
  // list.
  std::optional<Json> config_value;
  if (config) config_value = std::move(*config);
  co_return svc::build_select_style_response(custom, presets ? *presets : std::vector<Json>{}, config_value);
}

asio::awaitable<Answer> style_list(Call call) {
  Args args(call);
  COMMERCE_ARG(region, args.optional<std::string>("region"));
  auto styles = co_await svc::list_styles(std::move(region));
  if (!styles) co_return std::unexpected(styles.error().user_message());
  // Created as an array from the start, so that no styles at all are answered as [] and not as
  // null.
  Json out = Json::array();
  for (auto& s : *styles) out.push_back(std::move(s));
  co_return out;
}

asio::awaitable<Answer> style_copy_to_custom(Call call) {
  Args args(call);
  COMMERCE_ARG(raw, args.required<Json>("id"));
  // The raw JSON is wrapped in an optional because the parser also serves arguments that may be
  // missing. Its errors are already text and need no user_message().
  auto id = svc::parse_optional_u64_arg(std::optional<Json>(raw), "id");
  if (!id) co_return std::unexpected(id.error());
  // Parsing can succeed and still find no id, so there are two layers to test: the outer one for
  // an error, the inner one for a value. Only after both may **id be read.
  if (!*id) co_return std::unexpected(std::string("invalid id: id is required"));
  co_return answer(co_await svc::get_with_auth(svc::Method::Post, fmt::format("/member/style/copy/{}", **id),
                                               std::nullopt, seconds(30)));
}

bool is_http_address(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

// Saves a style in one of two places: locally when isLocalOverride is true, otherwise at the
// service. The checks of name and description come before the choice and hold for both.
asio::awaitable<Answer> style_save_custom(Call call) {
  Args args(call);
  COMMERCE_ARG(name_raw, args.required<std::string>("name"));
  COMMERCE_ARG(description_raw, args.required<std::string>("description"));
  COMMERCE_ARG(image_path, args.optional_path("imagePath"));
  COMMERCE_ARG(local_override, args.optional<bool>("isLocalOverride"));
  COMMERCE_ARG(remote_raw, args.optional<Json>("remoteId"));
  COMMERCE_ARG(original_name, args.optional<std::string>("originalName"));

  // Parsed before the route is chosen, so a malformed remoteId fails the command even when the
  // style goes to the service, where the value is not used.
  auto remote_id = svc::parse_optional_u64_arg(remote_raw, "remoteId");
  if (!remote_id) co_return std::unexpected(remote_id.error());
  const std::string name = trimmed(name_raw);
  if (name.empty()) {
    co_return std::unexpected(
        AppError::localized("style.name_required", "请输入风格名称", "Enter a style name").user_message());
  }
  const std::string description = trimmed(description_raw);
  if (description.empty()) {
    co_return std::unexpected(
        AppError::localized("style.description_required", "请输入风格提示词", "Enter a style prompt").user_message());
  }

  if (local_override.value_or(false)) {
    std::optional<std::string> original;
    // A missing originalName stays absent, while one of only spaces becomes an empty text; the two
    // reach the local save as different values.
    if (original_name) original = trimmed(*original_name);
    co_return answer(svc::save_custom_style_locally(name, description, image_path, *remote_id, original));
  }

  // Only a web address is sent to the service. A local path such as "C:/a.png" raises no error:
  // imgUrl is then sent as an empty text, the same as when no image was given.
  std::string img_url;
  if (image_path) {
    std::string t = trimmed(*image_path);
    if (t.size() >= 7 && is_http_address(t)) img_url = std::move(t);
  }
  Json body = Json::object();
  body["name"] = name;
  body["description"] = description;
  body["imgUrl"] = img_url;
  auto data = co_await svc::get_with_auth(svc::Method::Post, "/member/style/custom", std::move(body), seconds(30));
  if (!data) co_return std::unexpected(data.error().user_message());
  co_return svc::normalize_custom_style_value(std::move(*data));
}

// Recognizes a missing style in two forms: HTTP status 404, or a service message that says so in
// Chinese or English. Any other kind of error gives false.
bool service_says_not_found(const AppError& error) {
  if (error.kind() == AppError::Kind::HttpStatus) return error.status() == 404;
  if (error.kind() != AppError::Kind::Message) return false;
  // Lowering the case makes "Not Found" match too. Only the English phrases need it; the Chinese
  // one is searched for in the original text.
  const std::string lower = util::ascii_lower(error.text());
  return error.text().find("不存在") != std::string::npos || lower.find("not exist") != std::string::npos ||
         lower.find("not found") != std::string::npos;
}

// With an id, the style is deleted at the service first and its local override afterwards. Without
// one, only the local store is touched, by name, and neither a token nor a request is needed.
asio::awaitable<Answer> style_delete_custom(Call call) {
  Args args(call);
  COMMERCE_ARG(id_raw, args.optional<Json>("id"));
  COMMERCE_ARG(name, args.optional<std::string>("name"));
  auto id = svc::parse_optional_u64_arg(id_raw, "id");
  if (!id) co_return std::unexpected(id.error());

  // The outer result was checked above; this tests the inner optional, that is, whether an id was
  // given at all.
  if (*id) {
    auto token = svc::auth_token_required();
    if (!token) co_return std::unexpected(token.error().user_message());
    // Read directly: a region-mismatch reply fails the delete but does not sign the member out.
    auto reply = co_await svc::send_service_request(svc::Method::Delete, fmt::format("/member/style/custom/{}", **id),
                                                    *token, std::nullopt, seconds(30));
    if (!reply) co_return std::unexpected(reply.error().user_message());
    auto envelope = svc::read_api_envelope(std::move(*reply));
    if (!envelope) {
      // A local override of a preset exists only here: the service knows no custom style by that id.
      if (service_says_not_found(envelope.error())) {
        auto dropped = svc::remove_local_override_if_present(**id, std::nullopt);  // by the id alone
        if (!dropped) co_return std::unexpected(dropped.error().user_message());
        // Three outcomes are possible: the removal failed, it removed an override and the delete
        // counts as done, or there was nothing to remove. In the last case control falls through
        // to the service's own error.
        if (*dropped) co_return Json(nullptr);
      }
      co_return std::unexpected(envelope.error().user_message());
    }
    // Runs only after the service confirmed the delete, so a refused or failed request leaves the
    // local override in place, except in the not-found case above.
    auto cleaned = svc::remove_local_override(**id, name);
    if (!cleaned) co_return std::unexpected(cleaned.error().user_message());
    co_return Json(nullptr);
  }

  // The name is optional and is passed on even when absent; the local store decides what that
  // means.
  auto removed = svc::delete_custom_style_locally(name);
  if (!removed) co_return std::unexpected(removed.error().user_message());
  co_return Json(nullptr);
}

#undef COMMERCE_ARG

}  // namespace

// Stands outside the unnamed namespace because register_lumetra_commands calls it from another
// source file. Each handler here is a coroutine, so add_async is used throughout, and the literal
// names outlive the table that only views them.
void register_lumetra_commerce_commands(CommandTable& table) {
  table.add_async("lumetra_subscription_list_products", &subscription_list_products);
  table.add_async("lumetra_subscription_get_current", &subscription_get_current);
  table.add_async("lumetra_subscription_create_order", &subscription_create_order);
  table.add_async("lumetra_subscription_get_order", &subscription_get_order);
  table.add_async("lumetra_subscription_list_orders", &subscription_list_orders);
  table.add_async("lumetra_subscription_close_order", &subscription_close_order);
  table.add_async("lumetra_pay_query_wechat_order", &pay_query_wechat_order);
  table.add_async("lumetra_notification_list_unread", &notification_list_unread);
  table.add_async("lumetra_notification_list_history", &notification_list_history);
  table.add_async("lumetra_notification_mark_read", &notification_mark_read);
  table.add_async("lumetra_announcement_list_unread", &announcement_list_unread);
  table.add_async("lumetra_announcement_list_history", &announcement_list_history);
  table.add_async("lumetra_announcement_mark_read", &announcement_mark_read);
  table.add_async("lumetra_config_get", &config_get);
  table.add_async("lumetra_config_get_select_style", &config_get_select_style);
  table.add_async("lumetra_style_list", &style_list);
  table.add_async("lumetra_style_copy_to_custom", &style_copy_to_custom);
  table.add_async("lumetra_style_save_custom", &style_save_custom);
  table.add_async("lumetra_style_delete_custom", &style_delete_custom);
}

}  // namespace lumetra::commands
