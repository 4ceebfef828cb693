import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { defineSection, sectionsFor, type SectionProps, type SectionRegistry } from "./sectionRegistry";

describe("section registry", () => {
  it("gives a type's sections in order, none for unknown or inherited names, and loads a section only when shown", async () => {
    const load = vi.fn(async () => ({ default: ({ projectId }: SectionProps) => <p>script of {projectId}</p> }));
    const script = defineSection("script", "workspace.sections.script", load);
    const shots = defineSection("shots", "workspace.sections.shots", async () => ({ default: () => <p>shots</p> }));
    const registry: SectionRegistry = { 文生图: [script, shots] };

    expect(sectionsFor("文生图", registry).map((s) => s.id)).toEqual(["script", "shots"]);
    for (const type of ["转绘模式", "constructor", "", null, 3]) expect(sectionsFor(type, registry)).toEqual([]);
    expect(load).not.toHaveBeenCalled();

    const { Component } = sectionsFor("文生图", registry)[0];
    render(
      <Suspense fallback={<p>loading</p>}>
        <Component projectId="p1" />
      </Suspense>,
    );
    expect(await screen.findByText("script of p1")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });
});
