import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { readWindowMemory, resetWindowMemory, useWindowMemory } from "./windowMemory";

function Counter({ scope, label }: { scope: string; label: string }) {
  const [count, setCount] = useWindowMemory(scope, 0);
  return (
    <button type="button" onClick={() => setCount((old) => old + 1)}>
      {`${label}:${count}`}
    </button>
  );
}

afterEach(() => resetWindowMemory());

describe("window memory", () => {
  it("keeps a value per key across unmounting and shares it between mounted views", () => {
    const first = render(<Counter scope="p1:videos:group-list" label="a" />);
    fireEvent.click(screen.getByText("a:0"));
    fireEvent.click(screen.getByText("a:1"));
    first.unmount();

    render(
      <>
        <Counter scope="p1:videos:group-list" label="b" />
        <Counter scope="p2:videos:group-list" label="c" />
      </>,
    );
    expect(screen.getByText("b:2")).toBeTruthy();
    expect(screen.getByText("c:0")).toBeTruthy();
    expect(readWindowMemory("p2:videos:group-list")).toBeUndefined();
  });

  it("updates every view of a key and moves a view to its new key", () => {
    const view = render(
      <>
        <Counter scope="k" label="x" />
        <Counter scope="k" label="y" />
      </>,
    );
    fireEvent.click(screen.getByText("x:0"));
    expect(screen.getByText("y:1")).toBeTruthy();
    act(() => view.rerender(<Counter scope="other" label="x" />));
    expect(screen.getByText("x:0")).toBeTruthy();
    act(() => view.rerender(<Counter scope="k" label="x" />));
    expect(screen.getByText("x:1")).toBeTruthy();
  });
});
