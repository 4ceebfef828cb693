// The member-service commands.
#include "commands/table.h"
#include "services/account.h"
#include "services/auth_records.h"
#include "services/authenticated.h"
#include "services/notifications.h"
#include "services/payments.h"
#include "services/protocol.h"
#include "services/session.h"
#include "util/unicode.h"

namespace lumetra::commands {

namespace asio = boost::asio;
namespace svc = services::lumetra;

namespace {

// Logging out yields no value, so success is answered with JSON null and failure with the user
// message of the error. As a synchronous command, it answers before Dispatcher::invoke returns.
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

// Answers true or false for the token held in the loaded state. A state that cannot be loaded is
// an error, not false, so the caller can tell the two cases apart.
Answer auth_validate_token(const Call&) {
  auto state = svc::load_auth_state();
  if (!state) return std::unexpected(state.error().user_message());
  return Json(svc::is_valid_jwt_token(state->token));
}

Answer get_base_url(const Call&) { return Json(svc::api_base_url()); }

// The number answered here is what the stop command needs back as its "generation" argument, so
// the caller has to keep it.
Answer notification_stream_start(const Call&) {
  auto generation = svc::start_notification_stream();
  if (!generation) return std::unexpected(generation.error().user_message());
  return Json(*generation);
}

// Expects the number that notification_stream_start answered. Null comes back in either case: the
// caller is not told whether a stream was really stopped.
Answer notification_stream_stop(const Call& call) {
  Args args(call);
  auto generation = args.required<std::uint64_t>("generation");
  if (!generation) return std::unexpected(generation.error());
  svc::stop_notification_stream_if_current(*generation);
  return Json(nullptr);
}

// Arguments are read one at a time and the first bad one ends the call with its own text, before
// any order is requested. Only amountYuan is required; a missing or null optional argument is
// handed on as an empty optional, with no default filled in here.
asio::awaitable<Answer> pay_create_wechat_qrcode(Call call) {
  // Args keeps a reference to the Call. The asynchronous handlers therefore take the Call by
  // value: it lives in the coroutine frame and outlasts each co_await.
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
  // The result is passed on as it stands, so its errors must already be caller-ready text; the
  // other service calls here go through user_message() or answer().
  co_return co_await svc::create_wechat_qrcode(std::move(a));
}

// --- sign-in and registration -----------------------------------------------------------------

template <class Reader>
auto read_payload(const Args& args, Reader reader) {
  // The lambda turns a two-argument reader into the one-argument form that required_with calls. A
  // reader's failure thus gets the usual "invalid args `payload` for command ..." wrapper, and
  // callers return it unchanged. required_with itself tests only for a missing key, so a JSON null
  // is left to the reader.
  return args.required_with("payload", [&](const Json& v) { return reader(v, nullptr); });
}

// Shared ending of both login commands. The login arrives as an awaitable that has not started
// yet; it runs when awaited here. An awaitable can only be moved, hence the std::move.
asio::awaitable<Answer> session_answer(asio::awaitable<Result<svc::LumetraAuthSession>> login) {
  auto session = co_await std::move(login);
  if (!session) co_return std::unexpected(session.error().user_message());
  co_return session->to_json();
}

// Sends an unauthenticated request whose envelope only tells success.
asio::awaitable<Answer> post_without_token(std::string path, Json body) {
  // The std::nullopt is the token argument, which is what makes the request unauthenticated.
  auto reply = co_await svc::send_service_request(util::http::Method::Post, std::move(path), std::nullopt,
                                                  std::move(body), std::chrono::seconds(30));
  if (!reply) co_return std::unexpected(reply.error().user_message());
  // A reply that arrived can still report a failure inside its envelope, so both results have to
  // be good before null is answered. Data in the envelope is dropped.
  auto envelope = svc::read_api_envelope(std::move(*reply));
  if (!envelope) co_return std::unexpected(envelope.error().user_message());
  co_return Json(nullptr);
}

// Two kinds of failure come before any request is sent. A payload that cannot be read gives text
// that is already wrapped and is returned as it is; a request that cannot be turned into a body
// gives an AppError, which needs user_message().
asio::awaitable<Answer> auth_login(Call call) {
  Args args(call);
  auto request = read_payload(args, &svc::read_password_login_request);
  if (!request) co_return std::unexpected(request.error());
  auto body = svc::password_login_payload(std::move(*request));
  if (!body) co_return std::unexpected(body.error().user_message());
  co_return co_await session_answer(svc::login_with_payload(std::string("/member/auth/login"), std::move(*body)));
}

// Follows the same steps as auth_login with the phone reader, body builder and path; the three
// have to be changed together.
asio::awaitable<Answer> auth_login_phone(Call call) {
  Args args(call);
  auto request = read_payload(args, &svc::read_phone_login_request);
  if (!request) co_return std::unexpected(request.error());
  auto body = svc::phone_login_payload(std::move(*request));
  if (!body) co_return std::unexpected(body.error().user_message());
  co_return co_await session_answer(svc::login_with_payload(std::string("/member/auth/login/phone"), std::move(*body)));
}

asio::awaitable<Answer> auth_send_login_sms_code(Call call) {
  Args args(call);
  auto phone = args.required<std::string>("phone");
  if (!phone) co_return std::unexpected(phone.error());
  std::string trimmed = util::trim_copy(*phone);
  // The test runs on the trimmed text, so a phone of only spaces is refused here and no request is
  // made. " 123 " is sent as "123".
  if (trimmed.empty()) {
    co_return std::unexpected(
        AppError::localized("auth.phone_required", "手机号不能为空", "Phone number is required").user_message());
  }
  Json body = Json::object();
  body["phone"] = std::move(trimmed);
  co_return co_await post_without_token(std::string("/member/auth/login/sms-code"), std::move(body));
}

asio::awaitable<Answer> auth_send_register_sms_code(Call call) {
  Args args(call);
  auto phone = args.required<std::string>("phone");
  if (!phone) co_return std::unexpected(phone.error());
  // A blank phone is sent as it is: the service gives the verdict.
  Json body = Json::object();
  // Trimmed as for the login code, but without the empty check: "   " goes out as "".
  body["phone"] = util::trim_copy(*phone);
  co_return co_await post_without_token(std::string("/member/auth/register/sms-code"), std::move(body));
}

// The input is read into a typed value and written out again, so the body holds what to_json()
// writes rather than the caller's raw JSON. Success answers null, not a session: registering does
// not log in through this command.
asio::awaitable<Answer> auth_register_phone(Call call) {
  Args args(call);
  auto input = read_payload(args, &svc::read_phone_register_input);
  if (!input) co_return std::unexpected(input.error());
  co_return co_await post_without_token(std::string("/member/auth/register/phone"), input->to_json());
}

asio::awaitable<Answer> auth_register_email(Call call) {
  Args args(call);
  auto input = read_payload(args, &svc::read_email_register_input);
  if (!input) co_return std::unexpected(input.error());
  co_return co_await post_without_token(std::string("/member/auth/register/email"), input->to_json());
}

// --- session refresh and recharge hand-off -------------------------------------------------------

asio::awaitable<Answer> auth_refresh_session(Call) {
  // The refresh is awaited to its end, so the state answered is the one it produced, not the one
  // from before.
  auto state = co_await svc::refresh_session();
  if (!state) co_return std::unexpected(state.error().user_message());
  co_return state->to_json();
}

asio::awaitable<Answer> auth_create_recharge_handoff(Call) {
  // get_with_auth takes no token argument, so the std::nullopt here is the body: this POST is sent
  // without one. Despite its name, the function serves GET and POST alike.
  co_return answer(co_await svc::get_with_auth(util::http::Method::Post, std::string("/member/auth/recharge-handoff"),
                                               std::nullopt, std::chrono::seconds(15)));
}

// --- member account --------------------------------------------------------------------------------

asio::awaitable<Answer> member_get_balance(Call) {
  co_return answer(co_await svc::get_with_auth(util::http::Method::Get, std::string("/member/analytics/balance"), std::nullopt,
                                               std::chrono::seconds(10)));
}

// Every filter is optional. One that is missing or null stays an empty optional in the query, and
// transaction_query_body decides how that is written.
asio::awaitable<Answer> member_get_transactions(Call call) {
  Args args(call);
  svc::TransactionQuery q;
  auto page_num = args.optional<std::uint32_t>("pageNum");
  if (!page_num) co_return std::unexpected(page_num.error());
  q.pageNum = *page_num;
  auto page_size = args.optional<std::uint32_t>("pageSize");
  if (!page_size) co_return std::unexpected(page_size.error());
  q.pageSize = *page_size;
  // Each pair ties a key to the address of its field, so four text filters share one read and one
  // error check. The pairs in the list must all have the same type, so a new entry has to point to
  // a field of the same type as these.
  for (auto [key, field] : {std::pair{"keyword", &q.keyword}, std::pair{"type", &q.type},
                            std::pair{"startTime", &q.startTime}, std::pair{"endTime", &q.endTime}}) {
    auto text = args.optional<std::string>(key);
    if (!text) co_return std::unexpected(text.error());
    *field = *text;
  }
  auto recharge = args.optional<bool>("includeRecharge");
  if (!recharge) co_return std::unexpected(recharge.error());
  q.includeRecharge = *recharge;
  co_return answer(co_await svc::get_with_auth(util::http::Method::Post, std::string("/member/analytics/transactions"),
                                               svc::transaction_query_body(q), std::chrono::seconds(30)));
}

asio::awaitable<Answer> member_get_consume_pricing_tips(Call) {
  auto data = co_await svc::get_with_auth(util::http::Method::Get, std::string("/member/center/getConsumePricingTips"),
                                          std::nullopt, std::chrono::seconds(10));
  if (!data) co_return std::unexpected(data.error().user_message());
  // The caller gets an object, whatever the service sent: data of [a, b] is answered as {"list":
  // [a, b]}.
  Json wrapped = Json::object();
  wrapped["list"] = std::move(*data);
  co_return wrapped;
}

// --- member voices -----------------------------------------------------------------------------------

asio::awaitable<Answer> member_get_voices(Call call) {
  Args args(call);
  auto code = args.optional<std::string>("languageCode");
  if (!code) co_return std::unexpected(code.error());
  auto data = co_await svc::get_with_auth(util::http::Method::Get, svc::voice_list_path(*code), std::nullopt,
                                          std::chrono::seconds(30));
  if (!data) co_return std::unexpected(data.error().user_message());
  // Data that is not an array, such as null, is answered as an empty list, so a successful answer
  // is an array in every case.
  if (!data->is_array()) co_return Json::array();
  co_return std::move(*data);
}

asio::awaitable<Answer> member_create_voice(Call call) {
  Args args(call);
  // Read as raw JSON, so this step finds little more than a missing key; the content is judged by
  // check_voice_payload below.
  auto payload = args.required<Json>("payload");
  if (!payload) co_return std::unexpected(payload.error());
  // The payload is checked before the session, so its errors show even when signed out.
  if (auto ok = svc::check_voice_payload(*payload); !ok) co_return std::unexpected(ok.error().user_message());
  // The checked payload is forwarded whole. The limit of 60 seconds is the longest in these
  // commands.
  co_return answer(co_await svc::get_with_auth(util::http::Method::Post, std::string("/member/voice"), std::move(*payload),
                                               std::chrono::seconds(60)));
}

}  // namespace

// Subscriptions, orders, notifications, configuration, styles and announcements (lumetra_commerce.cpp).
void register_lumetra_commerce_commands(CommandTable& table);

// The table keeps names as string views and does not copy them, so a name must outlive the table;
// string literals do. A handler's signature decides the call: a plain function taking const Call&
// goes to add_sync, a coroutine taking Call by value to add_async.
void register_lumetra_commands(CommandTable& table) {
  // One call to this function fills the table with both groups, so whoever builds the table need
  // not register the commerce commands separately.
  register_lumetra_commerce_commands(table);
  table.add_sync("lumetra_auth_logout", &auth_logout);
  table.add_sync("lumetra_auth_get_state", &auth_get_state);
  table.add_sync("lumetra_auth_validate_token", &auth_validate_token);
  table.add_sync("lumetra_get_base_url", &get_base_url);
  table.add_sync("lumetra_notification_stream_start", &notification_stream_start);
  table.add_sync("lumetra_notification_stream_stop", &notification_stream_stop);
  table.add_async("lumetra_pay_create_wechat_qrcode", &pay_create_wechat_qrcode);
  table.add_async("lumetra_auth_login", &auth_login);
  table.add_async("lumetra_auth_login_phone", &auth_login_phone);
  table.add_async("lumetra_auth_send_login_sms_code", &auth_send_login_sms_code);
  table.add_async("lumetra_auth_send_register_sms_code", &auth_send_register_sms_code);
  table.add_async("lumetra_auth_register_phone", &auth_register_phone);
  table.add_async("lumetra_auth_register_email", &auth_register_email);
  table.add_async("lumetra_auth_refresh_session", &auth_refresh_session);
  table.add_async("lumetra_auth_create_recharge_handoff", &auth_create_recharge_handoff);
  table.add_async("lumetra_member_get_balance", &member_get_balance);
  table.add_async("lumetra_member_get_transactions", &member_get_transactions);
  table.add_async("lumetra_member_get_consume_pricing_tips", &member_get_consume_pricing_tips);
  table.add_async("lumetra_member_get_voices", &member_get_voices);
  table.add_async("lumetra_member_create_voice", &member_create_voice);
}

}  // namespace lumetra::commands
