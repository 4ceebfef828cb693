/*
 * Creates WeChat payment orders and draws their QR codes. An order passes through argument checks,
 * conversion from yuan to fen and a comparison with the signed-in account before the request is
 * sent. If the reply carries a code URL, the drawn SVG is added to it. Helpers format amounts and
 * check subscription order numbers.
 */
#include "services/payments.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <qrencode.h>

#include "services/authenticated.h"
#include "services/percent_encoding.h"
#include "services/session.h"
#include "util/unicode.h"

namespace lumetra::services::lumetra {

Result<std::string> generate_qrcode_svg(const std::string& text) {
  // Cleared first so that a value left by an earlier call isn't reported as the reason of this
  // failure.
  errno = 0;
  // Version 0 lets the library pick the smallest symbol that fits the text at error correction
  // level M.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) {
    const std::string why = errno != 0 ? std::strerror(errno) : "encoding failed";
    return std::unexpected(AppError::localized("payment.qrcode", fmt::format("生成二维码失败: {}", why),
                                               fmt::format("Failed to generate QR code: {}", why)));
  }
  constexpr int kQuiet = 4;
  constexpr int kMinPixels = 256;
  const int modules = code->width + 2 * kQuiet;
  // Rounds up to whole pixels per module so the image is at least 256 wide. A 21-module code has
  // 29 with its margins: (256 + 28) / 29 gives 9, and the size is 261.
  const int scale = (kMinPixels + modules - 1) / modules;
  const int size = modules * scale;
  std::string path;
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of a module byte tells dark from light; the other bits describe the
      // module's role and must be masked off.
      if (code->data[y * code->width + x] & 1) {
        // Draws one closed square per dark module. At scale 9 the top left one is "M36
        // 36h9v9h-9z", shifted by the margin of 4 modules.
        path += fmt::format("M{} {}h{}v{}h-{}z", (x + kQuiet) * scale, (y + kQuiet) * scale, scale, scale, scale);
      }
    }
  }
  QRcode_free(code);
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" "
      "shape-rendering=\"crispEdges\"><rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>"
      "<path fill=\"#111827\" d=\"{1}\"/></svg>\n",
      size, path);
}

Result<std::string> required_subscription_order_no(const std::string& order_no) {
  std::string t = util::trim_copy(order_no);
  // "." and ".." survive percent-encoding and the HTTP client folds them: the request would reach
  // the order list or another endpoint.
  if (t.empty() || is_dot_segment(t)) {
    return std::unexpected(AppError::localized("subscription.order_no_required", "订阅订单号不能为空",
                                               "The subscription order number is required"));
  }
  return t;
}

std::string format_yuan(double amount) {
  // fmt's shortest round-trip form; integers come without ".0".
  std::string s = fmt::format("{}", amount);
  // An amount such as 1e+20 is rewritten with fixed decimals, then loses its trailing zeros and
  // the bare point.
  if (s.find_first_of("eE") != std::string::npos) {
    // Plain notation for very large or small amounts.
    s = fmt::format("{:f}", amount);
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
  }
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

std::uint64_t yuan_to_fen(double amount) {
  // Rounding absorbs binary fractions: 19.99 * 100 comes out just below 1999, and a plain cast
  // would give 1998.
  const double fen = std::round(amount * 100.0);
  // Written as a negated comparison so that NaN, too, gives 0.
  if (!(fen >= 0)) return 0;
  // The maximum rounds up to 2^64 as a double, so this catches all values that don't fit; casting
  // one of them would be undefined.
  if (fen >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(fen);
}

// Errors leave as plain user-facing strings, which is why AppError values are turned into messages
// at each return.
boost::asio::awaitable<std::expected<Json, std::string>> create_wechat_qrcode(WechatQrOrderArgs args) {
  auto member = parse_optional_u64_arg(args.memberId, "memberId");
  if (!member) co_return std::unexpected(member.error());
  if (!*member) co_return std::unexpected(std::string("invalid memberId: memberId is required"));
  const std::uint64_t member_id = **member;
  if (member_id == 0) {
    co_return std::unexpected(
        AppError::localized("payment.member_id_required", "memberId 不能为空", "memberId is required").user_message());
  }
  const auto amount_positive = [] {
    return AppError::localized("payment.amount_positive", "充值金额必须大于 0", "The payment amount must be greater than 0")
        .user_message();
  };
  if (!std::isfinite(args.amountYuan) || args.amountYuan <= 0) co_return std::unexpected(amount_positive());
  // For example, 0.004 yuan is positive but rounds to 0 fen and is refused below.
  const std::uint64_t fen = yuan_to_fen(args.amountYuan);
  // Less than half a fen would place an order of nothing.
  if (fen == 0) co_return std::unexpected(amount_positive());

  // The order is placed for the signed-in member only.
  auto token = auth_token_required();
  if (!token) co_return std::unexpected(token.error().user_message());
  auto state = load_auth_state();
  if (!state) co_return std::unexpected(state.error().user_message());
  // Without saved user info, or without an id in it, no match is possible and the order is
  // refused.
  const auto signed_in = state->userInfo ? extract_auth_user_id(*state->userInfo) : std::nullopt;
  if (!signed_in || *signed_in != std::to_string(member_id)) {
    co_return std::unexpected(AppError::localized("payment.member_mismatch", "会员信息与当前登录账号不一致",
                                                  "The member does not match the signed-in account")
                                  .user_message());
  }

  // A missing or blank text gets the fallback; other text is kept untrimmed.
  const auto keep = [](const std::optional<std::string>& v, std::string fallback) {
    return (v && !util::is_blank(*v)) ? *v : fallback;
  };
  Json body = Json::object();
  body["memberId"] = member_id;
  // The amount is sent in fen, while the default body text shows it in yuan.
  body["amount"] = fen;
  body["subject"] = keep(args.subject, "账户充值");
  body["body"] = keep(args.body, fmt::format("充值{}元", format_yuan(args.amountYuan)));
  // The optional fields are left out when blank or unset, not sent as empty values.
  if (args.orderType && !util::is_blank(*args.orderType)) body["orderType"] = *args.orderType;
  if (args.planCode && !util::is_blank(*args.planCode)) body["planCode"] = *args.planCode;
  if (args.billingCycle && !util::is_blank(*args.billingCycle)) body["billingCycle"] = *args.billingCycle;
  if (args.durationMonths) body["durationMonths"] = *args.durationMonths;

  auto data = co_await get_with_auth(Method::Post, "/pay/wechat/createQrCode", std::move(body), std::chrono::seconds(30));
  if (!data) co_return std::unexpected(data.error().user_message());
  // A reply without a usable codeUrl is returned as it came, without qrSvg, so the caller must
  // allow for its absence.
  if (data->is_object()) {
    auto url = data->find("codeUrl");
    if (url != data->end() && url->is_string() && !util::is_blank(url->get_ref<const std::string&>())) {
      auto svg = generate_qrcode_svg(url->get<std::string>());
      if (!svg) co_return std::unexpected(svg.error().user_message());
      (*data)["qrSvg"] = std::move(*svg);
    }
  }
  co_return std::move(*data);
}

}  // namespace lumetra::services::lumetra
