// @vitest-environment node
import { envelope, setupRealHost, taskRequests } from "@/test/realHost";
import { describe, expect, it } from "vitest";
import { requestProjectTaskCancellation } from "./projectCancellation";
import { RateLimitedTaskService } from "./rateLimitedTaskService";

const host = setupRealHost({ reset: true });

async function scriptChats(count: number) {
  for (let i = 1; i <= count; i++) {
    await host.script(
      { method: "POST", path: "/member/task/submit", body: envelope({ taskNo: `R${i}`, status: "queued" }) },
      { method: "GET", path: `/member/task/status/R${i}`, body: envelope({ status: "success", resultData: { content: `answer ${i}` } }) },
    );
  }
}
const submitTimes = async () => taskRequests(await host.requests()).filter((r) => r.path === "/member/task/submit").map((r) => r.at);
const chat = (service: RateLimitedTaskService, project = "PACE1") => service.submit_reference_chat_task(project, { content: "内容", task_type: "add_set", sleep_after_submit: 0 });

describe("RateLimitedTaskService", () => {
  it("spaces the calls of one instance 0.35 s apart, and not those of separate instances", async () => {
    await scriptChats(3);
    const one = new RateLimitedTaskService({ baseUrl: host.baseUrl });
    await chat(new RateLimitedTaskService({ baseUrl: host.baseUrl })).catch(() => undefined); // opens the connection
    await host.resetService();
    await scriptChats(3);
    expect((await Promise.all([chat(one), chat(one), chat(one)])).sort()).toEqual(["answer 1", "answer 2", "answer 3"]);
    const [a, b, c] = await submitTimes();
    // grants are 350 ms apart; arrival at the service may jitter by a few milliseconds
    expect(b - a).toBeGreaterThanOrEqual(330);
    expect(c - a).toBeGreaterThanOrEqual(690);

    await host.resetService();
    await scriptChats(3);
    const separate = [1, 2, 3].map(() => new RateLimitedTaskService({ baseUrl: host.baseUrl }));
    await Promise.all(separate.map((service) => chat(service)));
    const times = await submitTimes();
    expect(Math.max(...times) - Math.min(...times)).toBeLessThan(300);
  });

  it("fails a call whose project is cancelled while it waits for its slot, without sending it", async () => {
    await scriptChats(1);
    const service = new RateLimitedTaskService({ baseUrl: host.baseUrl });
    const first = chat(service, "PACE-2");
    const second = chat(service, "PACE-2");
    setTimeout(() => requestProjectTaskCancellation("pace-2"), 100);
    await expect(second).rejects.toThrow("任务已被用户取消");
    expect(await first).toBe("answer 1");
    expect(await submitTimes()).toHaveLength(1);
  });

  it("takes its pacing and held client from the options", () => {
    const held = new RateLimitedTaskService({ baseUrl: host.baseUrl }).taskService;
    const service = new RateLimitedTaskService({ min_request_interval: -1, taskService: held });
    expect(service.minRequestInterval).toBe(0);
    expect(service.taskService).toBe(held);
    expect(new RateLimitedTaskService().minRequestInterval).toBe(0.35);
  });
});
