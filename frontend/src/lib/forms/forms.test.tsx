import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { z } from "zod";
import "@/i18n";
import { Checkbox, Field, FormField, Input, NumberInput, RadioGroup, Select, Switch, useZodForm } from "./index";

describe("Field", () => {
  it("ties label, hint and error to the control; the error replaces the hint", () => {
    const { rerender } = render(
      <Field label="名称" hint="最多 20 字">
        <Input />
      </Field>,
    );
    const input = screen.getByLabelText("名称");
    expect(input).toHaveAccessibleDescription("最多 20 字");
    expect(input).not.toHaveAttribute("aria-invalid");
    rerender(
      <Field label="名称" hint="最多 20 字" error="请输入名称">
        <Input />
      </Field>,
    );
    expect(screen.getByLabelText("名称")).toHaveAccessibleDescription("请输入名称");
    expect(screen.getByLabelText("名称")).toHaveAttribute("aria-invalid", "true");
    expect(screen.queryByText("最多 20 字")).toBeNull();
  });
});

describe("controls", () => {
  it("a switch and a checkbox report their new state", () => {
    const onSwitch = vi.fn();
    const onCheck = vi.fn();
    render(
      <>
        <Field label="开机启动" inline>
          <Switch checked={false} onCheckedChange={onSwitch} />
        </Field>
        <Field label="记住账号" inline>
          <Checkbox checked onCheckedChange={onCheck} />
        </Field>
      </>,
    );
    const toggle = screen.getByRole("switch", { name: "开机启动" });
    expect(toggle).toHaveAttribute("aria-checked", "false");
    fireEvent.click(toggle);
    expect(onSwitch).toHaveBeenCalledWith(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "记住账号" }));
    expect(onCheck).toHaveBeenCalledWith(false);
  });

  it("a radio group reports the chosen value", () => {
    const onChange = vi.fn();
    render(<RadioGroup aria-label="主体" value="a" onValueChange={onChange} options={[{ value: "a", label: "个人" }, { value: "b", label: "组织" }]} />);
    expect(screen.getByRole("radio", { name: "个人" })).toHaveAttribute("aria-checked", "true");
    fireEvent.click(screen.getByRole("radio", { name: "组织" }));
    expect(onChange).toHaveBeenCalledWith("b");
  });

  it("a select shows the chosen label or its placeholder, and opening it lists the options and chooses one", async () => {
    // The open list scrolls its chosen option into view, which the test page does not lay out.
    Element.prototype.scrollIntoView ??= () => {};
    const onChange = vi.fn();
    const options = [
      { value: "16:9", label: "横屏 16:9" },
      { value: "9:16", label: "竖屏 9:16" },
    ];
    const { rerender } = render(<Select aria-label="画面比例" value="16:9" options={options} onValueChange={onChange} />);
    const trigger = screen.getByRole("combobox", { name: "画面比例" });
    expect(trigger).toHaveTextContent("横屏 16:9");
    rerender(<Select aria-label="画面比例" value="" placeholder="请选择" options={options} onValueChange={onChange} />);
    expect(trigger).toHaveTextContent("请选择");
    rerender(<Select aria-label="画面比例" value="16:9" options={options} onValueChange={onChange} />);
    act(() => trigger.focus());
    // Typing on the focused, closed select chooses by the options' names.
    fireEvent.keyDown(trigger, { key: "竖" });
    expect(onChange).toHaveBeenLastCalledWith("9:16");
    onChange.mockClear();
    fireEvent.keyDown(trigger, { key: "Enter" });
    const choice = await screen.findByRole("option", { name: "竖屏 9:16" });
    fireEvent.keyDown(choice, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("9:16");
    expect(trigger).toHaveTextContent("横屏 16:9");
  });

  it("a number input reports numbers, null when empty, ignores junk and keeps min..max once left", () => {
    function Harness() {
      const [value, setValue] = useState<number | null>(5);
      return (
        <>
          <Field label="人数">
            <NumberInput value={value} onChange={setValue} min={1} max={99} integer />
          </Field>
          <output>{value === null ? "null" : value}</output>
        </>
      );
    }
    render(<Harness />);
    const input = screen.getByLabelText("人数");
    fireEvent.change(input, { target: { value: "12" } });
    expect(screen.getByRole("status")).toHaveTextContent("12");
    fireEvent.change(input, { target: { value: "" } });
    expect(screen.getByRole("status")).toHaveTextContent("null");
    fireEvent.change(input, { target: { value: "1.5" } });
    expect(screen.getByRole("status")).toHaveTextContent("null");
    fireEvent.blur(input);
    expect(input).toHaveValue("");
    fireEvent.change(input, { target: { value: "500" } });
    fireEvent.blur(input);
    expect(input).toHaveValue("99");
    expect(screen.getByRole("status")).toHaveTextContent("99");
  });
});

describe("useZodForm with FormField", () => {
  const schema = z.object({ name: z.string().trim().min(1, "projects.form.projectNameRequired") });

  function NameForm({ onValid }: { onValid: (value: { name: string }) => void }) {
    const form = useZodForm(schema, { defaultValues: { name: "" } });
    return (
      <form onSubmit={form.handleSubmit(onValid)}>
        <FormField control={form.control} name="name" label="项目名称" render={(field) => <Input {...field} />} />
        <button type="submit">保存</button>
      </form>
    );
  }

  it("shows the schema's translated message, submits the parsed value once fixed", async () => {
    const onValid = vi.fn();
    render(<NameForm onValid={onValid} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存" })));
    expect(onValid).not.toHaveBeenCalled();
    const input = screen.getByLabelText("项目名称");
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByRole("alert").textContent).not.toContain("projects.form");
    await act(async () => fireEvent.change(input, { target: { value: "  片头  " } }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存" })));
    expect(onValid).toHaveBeenCalledWith({ name: "片头" }, expect.anything());
  });
});
