#pragma once
// WeChat Pay QR orders: the order body, the QR picture of the payment link and the order-number check.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error.h"
#include "util/json.h"

namespace lumetra::services::lumetra {

struct WechatQrOrderArgs {
  std::optional<Json> memberId;
  double amountYuan = 0;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> orderType;
  std::optional<std::string> planCode;
  std::optional<std::string> billingCycle;
  std::optional<std::uint32_t> durationMonths;
};

Result<std::string> generate_qrcode_svg(const std::string& text);
Result<std::string> required_subscription_order_no(const std::string& order_no);

// "充值{}元" filler: shortest decimal that reads back as the same number, no trailing ".0".
std::string format_yuan(double amount);
// amountYuan × 100, halves away from zero, saturating.
std::uint64_t yuan_to_fen(double amount);

// The command body; the error is the text the caller sees.
boost::asio::awaitable<std::expected<Json, std::string>> create_wechat_qrcode(WechatQrOrderArgs args);

}  // namespace lumetra::services::lumetra
