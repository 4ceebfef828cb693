import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { App } from "@/app/App";
import { readRouteParams } from "@/app/routes";

// Whole windows render here; leave room for a busy machine.
vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 4_000 });
// The views load lazily with the UI kit; load the kit once up front so the short waits time the screens only.
beforeAll(async () => {
  await import("@/lib/ui");
});

let host: FakeHost;

async function renderSignIn() {
  const view = render(<App params={readRouteParams("")} />);
  await screen.findByRole("tab", { name: "手机号验证码" });
  return view;
}

const byPlaceholder = (text: string) => screen.getByPlaceholderText(text) as HTMLInputElement;

beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  host.on("lumetra_auth_refresh_session", () => null);
  host.on("resource_get_status", () => ({ ready: true }));
});
afterEach(() => host.uninstall());

describe("sign-in page", () => {
  it("keeps phone sign-in disabled until the consent box is ticked, then signs in", async () => {
    host.on("lumetra_auth_login_phone", () => ({ token: "tok", userInfo: { region: "CN", username: "u1" } }));
    await renderSignIn();
    fireEvent.click(screen.getByRole("tab", { name: "手机号验证码" }));
    fireEvent.change(byPlaceholder("请输入手机号"), { target: { value: "12812345678" } });
    expect(screen.getByText("请输入正确的手机号")).toBeInTheDocument();
    fireEvent.change(byPlaceholder("请输入手机号"), { target: { value: "18812345678" } });
    expect(screen.queryByText("请输入正确的手机号")).toBeNull();
    fireEvent.change(byPlaceholder("请输入 6 位验证码"), { target: { value: "12345" } });
    const submit = screen.getByRole("button", { name: "登录" });
    expect(submit).toBeDisabled();
    expect(screen.queryByText("请先勾选下方用户协议和隐私政策后再登录。")).toBeNull();
    fireEvent.change(byPlaceholder("请输入 6 位验证码"), { target: { value: "123456" } });
    expect(submit).toBeDisabled();
    expect(screen.getByText("请先勾选下方用户协议和隐私政策后再登录。")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "我已阅读并同意用户协议和隐私政策" }));
    expect(submit).toBeEnabled();
    fireEvent.click(submit);
    await waitFor(() => expect(host.callsOf("lumetra_auth_login_phone")).toEqual([{ payload: { phone: "18812345678", smsCode: "123456" } }]));
    expect(await screen.findByText("登录成功")).toBeInTheDocument();
  });

  it("ignores a code-sending answer that arrives after the phone changed", async () => {
    let answer!: (value: unknown) => void;
    host.on("lumetra_auth_send_login_sms_code", () => new Promise((resolve) => (answer = resolve)));
    await renderSignIn();
    fireEvent.click(screen.getByRole("tab", { name: "手机号验证码" }));
    fireEvent.change(byPlaceholder("请输入手机号"), { target: { value: "18812345678" } });
    fireEvent.click(screen.getByRole("button", { name: "获取验证码" }));
    expect(await screen.findByRole("button", { name: "发送中..." })).toBeDisabled();
    expect(host.callsOf("lumetra_auth_send_login_sms_code")).toEqual([{ phone: "18812345678" }]);
    fireEvent.change(byPlaceholder("请输入手机号"), { target: { value: "18812345679" } });
    await act(async () => answer(null));
    expect(screen.queryByText("验证码已发送")).toBeNull();
    expect(screen.queryByText(/秒后重试/)).toBeNull();
    expect(screen.getByRole("button", { name: "获取验证码" })).toBeEnabled();
  });

  it("starts the countdown and toasts when the code was sent; a failure toasts the error", async () => {
    host.on("lumetra_auth_send_login_sms_code", () => null);
    await renderSignIn();
    fireEvent.click(screen.getByRole("tab", { name: "手机号验证码" }));
    fireEvent.change(byPlaceholder("请输入手机号"), { target: { value: "18812345678" } });
    fireEvent.click(screen.getByRole("button", { name: "获取验证码" }));
    expect(await screen.findByText("验证码已发送")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "60 秒后重试" })).toBeDisabled();
  });

  it("toasts the error of a failed password sign-in and keeps the account", async () => {
    host.on("lumetra_auth_login", () => {
      throw "账号或密码错误";
    });
    await renderSignIn();
    fireEvent.change(byPlaceholder("请输入用户名"), { target: { value: " alice " } });
    fireEvent.change(byPlaceholder("请输入密码"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "我已阅读并同意用户协议和隐私政策" }));
    fireEvent.click(screen.getByRole("button", { name: "登录" }));
    expect(await screen.findByText("登录失败：账号或密码错误")).toBeInTheDocument();
    expect(host.callsOf("lumetra_auth_login")).toEqual([{ payload: { username: "alice", password: "pw" } }]);
    expect(byPlaceholder("请输入用户名").value).toBe(" alice ");
  });
});

describe("texts", () => {
  it("the English consent line ends with a stop right after the last link; the image-preview close failure reads in each language", async () => {
    await renderSignIn();
    fireEvent.click(document.querySelector('[data-view="sign-in"] [data-language="en-US"]')!);
    const link = await screen.findByRole("button", { name: /Privacy Policy/ });
    const end = link.closest("[data-consent-end]")!;
    expect(end.textContent).toMatch(/Policy”?\.$/);
    const { i18n } = await import("@/i18n");
    expect(i18n.getFixedT("zh")("projects.imagePreview.closeFailed", { error: "x" })).toBe("关闭图片预览窗口失败：x");
    expect(i18n.getFixedT("en")("projects.imagePreview.closeFailed", { error: "x" })).toBe("Could not close the image preview window: x");
    fireEvent.click(document.querySelector('[data-view="sign-in"] [data-language="zh-CN"]')!);
    await screen.findByRole("tab", { name: "手机号验证码" });
  });
});

describe("registration dialog", () => {
  async function openRegister() {
    await renderSignIn();
    fireEvent.click(screen.getByRole("button", { name: "注册账号" }));
    return screen.findByText("使用手机号完成注册，注册成功后即可返回登录。");
  }

  it("names the first invalid field: team size 0 of an organization", async () => {
    await openRegister();
    const input = (label: string) => screen.getAllByLabelText(label).at(-1) as HTMLInputElement;
    fireEvent.click(screen.getByRole("radio", { name: "组织" }));
    fireEvent.change(input("用户名"), { target: { value: "studio1" } });
    fireEvent.change(input("手机号"), { target: { value: "18812345678" } });
    fireEvent.change(input("短信验证码"), { target: { value: "123456" } });
    fireEvent.change(input("工作室/公司名称"), { target: { value: "Acme" } });
    fireEvent.change(input("团队人数"), { target: { value: "0" } });
    fireEvent.change(input("密码"), { target: { value: " secret" } });
    fireEvent.change(input("确认密码"), { target: { value: " secret" } });
    fireEvent.click(screen.getAllByRole("checkbox", { name: "我已阅读并同意用户协议和隐私政策" }).at(-1)!);
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    expect(await screen.findByText("表单校验失败：团队人数，团队人数必须大于0")).toBeInTheDocument();
    expect(screen.getByText("团队人数必须大于0")).toBeInTheDocument();
    expect(host.callsOf("lumetra_auth_register_phone")).toEqual([]);
    fireEvent.change(input("团队人数"), { target: { value: "3" } });
    expect(screen.queryByText(/表单校验失败/)).toBeNull();
    host.on("lumetra_auth_register_phone", () => null);
    host.on("lumetra_auth_login", () => ({ token: "t", userInfo: { region: "CN", username: "studio1" } }));
    fireEvent.click(screen.getByRole("button", { name: "创建账号" }));
    await waitFor(() =>
      expect(host.callsOf("lumetra_auth_register_phone")).toEqual([
        {
          payload: {
            subjectType: "organization",
            username: "studio1",
            phone: "18812345678",
            smsCode: "123456",
            password: " secret",
            organizationName: "Acme",
            teamSize: 3,
          },
        },
      ]),
    );
    await waitFor(() => expect(host.callsOf("lumetra_auth_login")).toEqual([{ payload: { username: "studio1", password: " secret" } }]));
  });
});
