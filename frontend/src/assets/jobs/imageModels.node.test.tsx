// The image model chosen in the asset library is the project's, not the view's: a view shown again
// (and the pictures it asks for) uses the model chosen before leaving.
import { setupRealHost } from "@/test/realHost";
import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { modelOptionKey } from "@/lib/tasks/modelOptions";
import { useImageModels } from "./hooks";

setupRealHost({ signIn: true });

describe("the asset library's image model", () => {
  it("a choice survives the view and stays per project", async () => {
    const first = renderHook(() => useImageModels("model-project-a", "CN", "zh-CN"));
    await waitFor(() => expect(first.result.current.options.length).toBe(2), { timeout: 30_000 });
    expect(first.result.current.chosen?.name).toBe(first.result.current.options[0]!.name);
    const second = modelOptionKey(first.result.current.options[1]!);
    act(() => first.result.current.choose(second));
    expect(first.result.current.chosenKey).toBe(second);
    first.unmount();

    const again = renderHook(() => useImageModels("model-project-a", "CN", "zh-CN"));
    await waitFor(() => expect(again.result.current.loading).toBe(false), { timeout: 30_000 });
    expect(again.result.current.chosenKey).toBe(second);
    const other = renderHook(() => useImageModels("model-project-b", "CN", "zh-CN"));
    await waitFor(() => expect(other.result.current.loading).toBe(false), { timeout: 30_000 });
    expect(other.result.current.chosenKey).toBe(modelOptionKey(other.result.current.options[0]!));
  });
});
