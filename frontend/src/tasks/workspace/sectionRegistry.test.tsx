import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { defineSectionComponent, sectionComponentFor, type SectionComponentProps, type SectionComponentRegistry } from "./sectionRegistry";

describe("section component registry", () => {
  it("answers a registered component by name, none for others, and loads it only when shown", async () => {
    const load = vi.fn(async () => ({ default: ({ projectId, section }: SectionComponentProps) => <p>{section.title} of {projectId}</p> }));
    const registry: SectionComponentRegistry = { ScriptSection: defineSectionComponent(load) };
    for (const name of ["CoverImageSection", "constructor", ""]) expect(sectionComponentFor(name, registry)).toBeUndefined();
    expect(load).not.toHaveBeenCalled();
    const Component = sectionComponentFor("ScriptSection", registry)!;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" section={{ id: "script", title: "剧本导入", icon: "📝", description: "", tips: [] }} />
      </Suspense>,
    );
    expect(await screen.findByText("剧本导入 of p1")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });
});
