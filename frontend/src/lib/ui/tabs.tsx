import * as TabsPrimitive from "@radix-ui/react-tabs";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "./cn";

export const Tabs = TabsPrimitive.Root;
export const TabsContent = TabsPrimitive.Content;

/** `pills` is the row of page tabs; `segmented` the two-way switch inside a card. */
type TabsLook = "pills" | "segmented";

export function TabsList({ className, look = "pills", ...props }: ComponentPropsWithoutRef<typeof TabsPrimitive.List> & { look?: TabsLook }) {
  return (
    <TabsPrimitive.List
      {...props}
      data-look={look}
      className={cn(look === "segmented" ? "grid auto-cols-fr grid-flow-col gap-1 rounded-md bg-muted p-1 text-sm" : "flex flex-wrap gap-2", "group", className)}
    />
  );
}

export function TabsTrigger({ className, ...props }: ComponentPropsWithoutRef<typeof TabsPrimitive.Trigger>) {
  return (
    <TabsPrimitive.Trigger
      {...props}
      className={cn(
        "relative inline-flex items-center justify-center gap-1 whitespace-nowrap text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50",
        "group-data-[look=pills]:rounded-md group-data-[look=pills]:bg-muted group-data-[look=pills]:px-4 group-data-[look=pills]:py-2",
        "group-data-[look=pills]:data-[state=active]:bg-primary group-data-[look=pills]:data-[state=active]:text-primary-foreground",
        "group-data-[look=segmented]:rounded group-data-[look=segmented]:px-3 group-data-[look=segmented]:py-1.5",
        "group-data-[look=segmented]:data-[state=active]:bg-background group-data-[look=segmented]:data-[state=active]:shadow",
        className,
      )}
    />
  );
}
