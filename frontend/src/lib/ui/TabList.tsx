import type { ReactNode } from "react";

import { cn } from "./cn";

export interface TabListProps<T extends string> {
  tabs: ReadonlyArray<{ value: T; label: ReactNode }>;
  value: T;
  onChange: (value: T) => void;
}

// The row of page tabs the shell's windows share.
export function TabList<T extends string>({ tabs, value, onChange }: TabListProps<T>) {
  return (
    <div role="tablist" className="flex gap-2">
      {tabs.map((tab) => (
        <button
          key={tab.value}
          type="button"
          role="tab"
          aria-selected={value === tab.value}
          className={cn("relative rounded-md px-4 py-2 text-sm", value === tab.value ? "bg-primary text-primary-foreground" : "bg-muted")}
          onClick={() => onChange(tab.value)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
