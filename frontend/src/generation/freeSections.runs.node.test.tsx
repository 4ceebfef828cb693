// The free image and free video sections as rendered views, on the real host and the development
// member service: the service holds the task while the view is left and shown again.
import { createTestProject, setupRealHost, taskRequests } from "@/test/realHost";
import "@testing-library/jest-dom/vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderSection } from "@/test/sectionHarness";
import FreeImageSection from "./FreeImageSection";
import FreeVideoSection from "./FreeVideoSection";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 120_000 });

const host = setupRealHost({ signIn: true });
const submits = async () => taskRequests(await host.requests()).filter((r) => r.path.includes("/submit"));
const release = (taskNo: string) =>
  fetch(`${host.baseUrl}/__dev/task/${taskNo}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ status: "success", progress: 100 }) });
const cards = () => [...document.querySelectorAll("article[data-task-id]")] as HTMLElement[];

describe("free generation outlives its view", () => {
  it.each([
    { name: "free image", Component: FreeImageSection, sectionId: "premium-pipeline-free-image", prefix: "free-image", result: "free-image-result" },
    { name: "free video", Component: FreeVideoSection, sectionId: "premium-pipeline-free-video", prefix: "free-video", result: "free-video-preview" },
  ])("$name: shown running after a return, its result shown without a refresh, submitted once", async ({ name, Component, sectionId, prefix, result }) => {
    const project = await createTestProject(host, `离开再回来-${name}`);
    await host.setState({ taskScripts: { "*": [{ status: "running" }] } });
    const section = { id: sectionId, title: name };
    const first = renderSection(Component, section, project.id);
    const generate = await screen.findByTestId(`${prefix}-generate`);
    await waitFor(() => expect(generate).toBeEnabled(), { timeout: 30_000 });
    fireEvent.change(screen.getByTestId(`${prefix}-prompt`), { target: { value: "雨夜的街道" } });
    fireEvent.click(generate);
    await waitFor(async () => expect(await submits()).toHaveLength(1), { timeout: 60_000 });
    first.unmount();

    // The new view shows the task running and does not submit it again.
    renderSection(Component, section, project.id);
    await waitFor(() => expect(cards().map((card) => card.dataset.status)).toEqual(["running"]), { timeout: 30_000 });
    await release("T1");
    await waitFor(() => expect(cards().map((card) => card.dataset.status)).toEqual(["success"]), { timeout: 60_000 });
    expect(await screen.findByTestId(result, undefined, { timeout: 30_000 })).toBeTruthy();
    expect(await submits()).toHaveLength(1);
  });
});
