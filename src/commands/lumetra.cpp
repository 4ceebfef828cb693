// The member-service commands.
#include "commands/table.h"
#include "services/notifications.h"
#include "services/payments.h"
#include "services/protocol.h"
#include "services/session.h"

namespace lumetra::commands {

namespace asio = boost::asio;
namespace svc = services::lumetra;

namespace {

Answer auth_logout(const Call&) {
  auto r = svc::logout();
  if (!r) return std::unexpected(r.error().user_message());
  return Json(nullptr);
}

Answer auth_get_state(const Call&) {
  auto state = svc::load_auth_state();
  if (!state) return std::unexpected(state.error().user_message());
  return state->to_json();
}

Answer auth_validate_token(const Call&) {
  auto state = svc::load_auth_state();
  if (!state) return std::unexpected(state.error().user_message());
  return Json(svc::is_valid_jwt_token(state->token));
}

Answer get_base_url(const Call&) { return Json(svc::api_base_url()); }

Answer notification_stream_start(const Call&) {
  auto generation = svc::start_notification_stream();
  if (!generation) return std::unexpected(generation.error().user_message());
  return Json(*generation);
}

Answer notification_stream_stop(const Call& call) {
  Args args(call);
  auto generation = args.required<std::uint64_t>("generation");
  if (!generation) return std::unexpected(generation.error());
  svc::stop_notification_stream_if_current(*generation);
  return Json(nullptr);
}

asio::awaitable<Answer> pay_create_wechat_qrcode(Call call) {
  Args args(call);
  svc::WechatQrOrderArgs a;
  // memberId may be a number or a text of digits; its own reader gives the errors.
  auto member = args.optional<Json>("memberId");
  if (!member) co_return std::unexpected(member.error());
  a.memberId = *member;
  auto amount = args.required<double>("amountYuan");
  if (!amount) co_return std::unexpected(amount.error());
  a.amountYuan = *amount;
  auto subject = args.optional<std::string>("subject");
  if (!subject) co_return std::unexpected(subject.error());
  a.subject = *subject;
  auto body = args.optional<std::string>("body");
  if (!body) co_return std::unexpected(body.error());
  a.body = *body;
  auto order_type = args.optional<std::string>("orderType");
  if (!order_type) co_return std::unexpected(order_type.error());
  a.orderType = *order_type;
  auto plan = args.optional<std::string>("planCode");
  if (!plan) co_return std::unexpected(plan.error());
  a.planCode = *plan;
  auto cycle = args.optional<std::string>("billingCycle");
  if (!cycle) co_return std::unexpected(cycle.error());
  a.billingCycle = *cycle;
  auto months = args.optional<std::uint32_t>("durationMonths");
  if (!months) co_return std::unexpected(months.error());
  a.durationMonths = *months;
  co_return co_await svc::create_wechat_qrcode(std::move(a));
}

}  // namespace

// Subscriptions, orders, notifications, configuration, styles and announcements (lumetra_commerce.cpp).
void register_lumetra_commerce_commands(CommandTable& table);

void register_lumetra_commands(CommandTable& table) {
  register_lumetra_commerce_commands(table);
  table.add_sync("lumetra_auth_logout", &auth_logout);
  table.add_sync("lumetra_auth_get_state", &auth_get_state);
  table.add_sync("lumetra_auth_validate_token", &auth_validate_token);
  table.add_sync("lumetra_get_base_url", &get_base_url);
  table.add_sync("lumetra_notification_stream_start", &notification_stream_start);
  table.add_sync("lumetra_notification_stream_stop", &notification_stream_stop);
  table.add_async("lumetra_pay_create_wechat_qrcode", &pay_create_wechat_qrcode);
}

}  // namespace lumetra::commands
