import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { PROJECT_FILE_CHANGED_EVENT, useModuleState, useProjectJsonFile, useProjectTextFile } from "./projectFiles";
import { useHostEvent } from "./useHostEvent";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => host.uninstall());

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("useHostEvent", () => {
  function Listener({ name, onEvent }: { name: string | null; onEvent: (payload: unknown) => void }) {
    const live = useHostEvent(name, (event) => onEvent(event.payload));
    return <span>{live ? "live" : "waiting"}</span>;
  }

  it("removes the registration when the component unmounts before the host answers", async () => {
    const answer = deferred<number>();
    host.on("plugin:event|listen", () => answer.promise);
    const onEvent = vi.fn();
    const view = render(<Listener name="late" onEvent={onEvent} />);
    view.unmount();
    await act(async () => answer.resolve(7));
    await waitFor(() => expect(host.callsOf("plugin:event|unlisten")).toEqual([expect.objectContaining({ eventId: 7 })]));
    window.__lumetra_event?.("late", { n: 1 });
    expect(onEvent).not.toHaveBeenCalled();
  });

  it("delivers to the latest handler, reports when live, and stops on unmount or a null name", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Listener name="ping" onEvent={first} />);
    expect(await screen.findByText("live")).toBeInTheDocument();
    view.rerender(<Listener name="ping" onEvent={second} />);
    host.deliver("ping", 1);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(1);
    view.rerender(<Listener name={null} onEvent={second} />);
    expect(await screen.findByText("waiting")).toBeInTheDocument();
    await waitFor(() => expect(host.listened.has("ping")).toBe(false));
    view.unmount();
  });
});

function wrapper(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

describe("project-file store", () => {
  let files: Map<string, string>;
  let client: QueryClient;
  beforeEach(() => {
    files = new Map([["p1/notes/a.txt", "first"]]);
    client = new QueryClient();
    host.on("read_project_text_file", ({ projectId, relativePath }) => {
      const text = files.get(`${projectId}/${relativePath}`);
      if (text === undefined) throw "文件不存在";
      return text;
    });
    host.on("write_project_text_file", ({ projectId, relativePath, content }) => {
      files.set(`${projectId}/${relativePath}`, String(content));
      return true;
    });
  });

  function TextReader({ id }: { id: string }) {
    const file = useProjectTextFile("p1", "notes/a.txt");
    return <span data-testid={id}>{file.data ?? "…"}</span>;
  }
  function TextWriter() {
    const file = useProjectTextFile("p1", "/notes\\a.txt");
    return <button onClick={() => void file.write("second")}>write</button>;
  }

  it("a write updates every subscriber of the file in this window and tells the other windows once", async () => {
    const Wrapper = wrapper(client);
    render(
      <Wrapper>
        <TextReader id="one" />
        <TextReader id="two" />
        <TextWriter />
      </Wrapper>,
    );
    await waitFor(() => expect(screen.getByTestId("one")).toHaveTextContent("first"));
    expect(host.callsOf("read_project_text_file")).toHaveLength(1);
    await userEvent.click(screen.getByText("write"));
    await waitFor(() => expect(screen.getByTestId("two")).toHaveTextContent("second"));
    expect(screen.getByTestId("one")).toHaveTextContent("second");
    expect(host.callsOf("read_project_text_file")).toHaveLength(1);
    expect(host.callsOf("plugin:event|emit")).toEqual([
      { event: PROJECT_FILE_CHANGED_EVENT, payload: { projectId: "p1", kind: "text", key: "notes/a.txt", origin: "main" } },
    ]);
  });

  it("rereads a file when another window of the project reports a write, and ignores other files", async () => {
    const Wrapper = wrapper(client);
    render(
      <Wrapper>
        <TextReader id="one" />
      </Wrapper>,
    );
    await waitFor(() => expect(screen.getByTestId("one")).toHaveTextContent("first"));
    await waitFor(() => expect(host.listened.has(PROJECT_FILE_CHANGED_EVENT)).toBe(true));
    files.set("p1/notes/a.txt", "from elsewhere");
    act(() => host.deliver(PROJECT_FILE_CHANGED_EVENT, { projectId: "p2", kind: "text", key: "notes/a.txt", origin: "workspace-2" }));
    act(() => host.deliver(PROJECT_FILE_CHANGED_EVENT, { projectId: "p1", kind: "text", key: "notes/a.txt", origin: "main" }));
    expect(host.callsOf("read_project_text_file")).toHaveLength(1);
    act(() => host.deliver(PROJECT_FILE_CHANGED_EVENT, { projectId: "p1", kind: "text", key: "notes/a.txt", origin: "workspace-1" }));
    await waitFor(() => expect(screen.getByTestId("one")).toHaveTextContent("from elsewhere"));
  });

  it("JSON readers share the text's cache entry; a malformed file is an error, not data", async () => {
    files.set("p1/data.json", "{ broken");
    const seen: Array<{ data: unknown; error: unknown }> = [];
    function JsonReader() {
      const file = useProjectJsonFile<{ n: number }>("p1", "data.json");
      seen.push({ data: file.data, error: file.error });
      return <button onClick={() => void file.write({ n: 2 })}>save</button>;
    }
    const Wrapper = wrapper(client);
    render(
      <Wrapper>
        <JsonReader />
      </Wrapper>,
    );
    await waitFor(() => expect(seen.at(-1)?.error).toBeInstanceOf(SyntaxError));
    await userEvent.click(screen.getByText("save"));
    await waitFor(() => expect(seen.at(-1)).toEqual({ data: { n: 2 }, error: null }));
    expect(files.get("p1/data.json")).toBe('{\n  "n": 2\n}\n');
  });

  it("module state reads null before the first save and holds what was written", async () => {
    const stored = new Map<string, unknown>();
    host.on("read_project_module_state", ({ moduleKey }) => stored.get(String(moduleKey)) ?? null);
    host.on("write_project_module_state", ({ moduleKey, payload }) => {
      stored.set(String(moduleKey), payload);
      return true;
    });
    function State() {
      const state = useModuleState<{ step: number }>("p1", "storyboard");
      return (
        <button onClick={() => void state.write({ step: 3 })}>{state.isLoading ? "loading" : JSON.stringify(state.data)}</button>
      );
    }
    const Wrapper = wrapper(client);
    render(
      <Wrapper>
        <State />
      </Wrapper>,
    );
    await userEvent.click(await screen.findByText("null"));
    expect(await screen.findByText('{"step":3}')).toBeInTheDocument();
    expect(host.callsOf("write_project_module_state")).toEqual([{ projectId: "p1", moduleKey: "storyboard", payload: { step: 3 } }]);
  });
});
