import type { ReactNode } from "react";
import { Tabs, TabsList, TabsTrigger } from "./tabs";

export interface TabListProps<T extends string> {
  tabs: ReadonlyArray<{ value: T; label: ReactNode }>;
  value: T;
  onChange: (value: T) => void;
  look?: "pills" | "segmented";
  "aria-label"?: string;
  className?: string;
}

// A row of tabs over content the caller shows itself.
export function TabList<T extends string>({ tabs, value, onChange, look = "pills", className, ...aria }: TabListProps<T>) {
  return (
    <Tabs value={value} onValueChange={(next) => onChange(next as T)} activationMode="manual">
      <TabsList look={look} aria-label={aria["aria-label"]} className={className}>
        {tabs.map((tab) => (
          // A plain click selects too (the primitive selects on mouse down and keys).
          <TabsTrigger key={tab.value} value={tab.value} onClick={() => tab.value !== value && onChange(tab.value)}>
            {tab.label}
          </TabsTrigger>
        ))}
      </TabsList>
    </Tabs>
  );
}
