import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { preloadFirstSection } from "./preloadSection";
import { defineSectionComponent, sectionComponentFor, type SectionComponentProps, type SectionComponentRegistry } from "./sectionRegistry";

const SECTION = { id: "script", title: "剧本导入", icon: "📝", description: "", tips: [] };
const view = async () => ({ default: ({ projectId, section }: SectionComponentProps) => <p>{section.title} of {projectId}</p> });

describe("section component registry", () => {
  it("answers a registered component by name, none for others, and loads it only when shown", async () => {
    const load = vi.fn(view);
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(load) };
    for (const name of ["CoverImageSection", "constructor", ""]) expect(sectionComponentFor(name, registry)).toBeUndefined();
    expect(load).not.toHaveBeenCalled();
    const Component = sectionComponentFor("ScriptSection", registry)!;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={SECTION} />
      </Suspense>,
    );
    expect(await screen.findByText("剧本导入 of p1")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("preloads the first section's component of a project's type once; the render reuses that import", async () => {
    const cases: Array<[Record<string, unknown>, string | null]> = [
      [{ projectType: "精品流程--流水线模式", projectMode: "解说模式" }, "ScriptSection"],
      [{ projectType: "转绘模式" }, "RedrawVideoImportSection"],
      // The fallback list starts with a section that has no component.
      [{ projectType: "unknown" }, null],
      [{ projectType: 7 }, null],
    ];
    for (const [project, expected] of cases) {
      const loads = { ScriptSection: vi.fn(view), RedrawVideoImportSection: vi.fn(view) };
      const registry: SectionComponentRegistry = {
        ScriptSection: defineSectionComponent(loads.ScriptSection),
        RedrawVideoImportSection: defineSectionComponent(loads.RedrawVideoImportSection),
      };
      preloadFirstSection(project, registry);
      for (const [name, load] of Object.entries(loads)) expect(load, `${JSON.stringify(project)} ${name}`).toHaveBeenCalledTimes(name === expected ? 1 : 0);
    }

    const load = vi.fn(view);
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(load) };
    preloadFirstSection({ projectType: "精品流程--流水线模式" }, registry);
    const Component = sectionComponentFor("ScriptSection", registry)!;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={SECTION} />
      </Suspense>,
    );
    expect(await screen.findByText("剧本导入 of p1")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a failed preload leaves the import to the render, which tries again", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("gone")).mockImplementation(view);
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(load) };
    preloadFirstSection({ projectType: "精品流程--流水线模式" }, registry);
    await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(1));
    await Promise.resolve();
    const Component = sectionComponentFor("ScriptSection", registry)!;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={SECTION} />
      </Suspense>,
    );
    expect(await screen.findByText("剧本导入 of p1")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("hands the props of a render to come to the module's prefetch once its code is in, and to nothing before", async () => {
    const prefetchSection = vi.fn();
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(async () => ({ ...(await view()), prefetchSection })) };
    const Component = sectionComponentFor("ScriptSection", registry)!;
    const props = { projectId: "p1", section: SECTION, loadCacheScope: "s1" };
    Component.prefetch?.(props);
    expect(prefetchSection).not.toHaveBeenCalled();
    Component.preload?.();
    await vi.waitFor(() => {
      Component.prefetch?.(props);
      expect(prefetchSection).toHaveBeenCalledWith(props);
    });
    // A module without one is fine.
    const plain = sectionComponentFor("ScriptSection", { ScriptSection: defineSectionComponent(view) })!;
    plain.preload?.();
    await Promise.resolve();
    expect(() => plain.prefetch?.(props)).not.toThrow();
  });

  it("reads ahead through the module once its code is imported, imported for it where it is not in yet, and tells when it is in", async () => {
    const readAheadSection = vi.fn();
    const load = vi.fn(async () => ({ ...(await view()), readAheadSection }));
    const Component = sectionComponentFor("ScriptSection", { ScriptSection: defineSectionComponent(load) })!;
    const props = { projectId: "p1", section: SECTION, uiLanguage: "zh-CN" };
    expect(Component.isLoaded?.()).toBe(false);
    Component.readAhead?.(props);
    await vi.waitFor(() => expect(readAheadSection).toHaveBeenCalledWith(props));
    expect(load).toHaveBeenCalledTimes(1);
    // The window waits on the preload before it shows a section whose code is not in yet.
    await expect(Component.preload?.()).resolves.toBeUndefined();
    expect(Component.isLoaded?.()).toBe(true);
    // A module without one, or whose import fails, reads nothing and throws nothing.
    for (const module of [view, () => Promise.reject(new Error("offline"))]) {
      const other = sectionComponentFor("ScriptSection", { ScriptSection: defineSectionComponent(module as typeof view) })!;
      expect(() => other.readAhead?.(props)).not.toThrow();
      // A failed import settles the wait too: the render then tries again.
      await expect(other.preload?.()).resolves.toBeUndefined();
    }
  });

  it("a component whose import is in renders at once, and a mounted one is never swapped for it", async () => {
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(view) };
    const Component = sectionComponentFor("ScriptSection", registry)!;
    // Not yet imported: the boundary shows its fallback first.
    const first = render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={SECTION} />
      </Suspense>,
    );
    expect(screen.getByText("loading")).toBeInTheDocument();
    const shown = await screen.findByText("剧本导入 of p1");
    first.rerender(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={SECTION} />
      </Suspense>,
    );
    expect(screen.getByText("剧本导入 of p1")).toBe(shown);
    first.unmount();
    // Imported: the first render already holds the section, without the fallback.
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p2" section={SECTION} />
      </Suspense>,
    );
    expect(screen.getByText("剧本导入 of p2")).toBeInTheDocument();
    expect(screen.queryByText("loading")).toBeNull();
  });
});
