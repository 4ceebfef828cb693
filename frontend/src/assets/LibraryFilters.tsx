// The list of filters beside the cards, each with its count.
import type { FilterEntry } from "./librarySectionState";
import { ta } from "./texts";

export function LibraryFilters({ filters, chosen, onChoose }: { filters: readonly FilterEntry[]; chosen: string; onChoose(id: string): void }) {
  return (
    <nav className="flex w-40 shrink-0 flex-col gap-1" aria-label={ta("section.list")}>
      {filters.map((entry) => (
        <button
          key={entry.id}
          type="button"
          aria-label={`${entry.label} (${entry.count})`}
          aria-pressed={chosen === entry.id}
          className={`flex items-center justify-between rounded-md px-2 py-1 text-left text-sm ${chosen === entry.id ? "bg-primary/10 font-medium text-primary" : entry.count ? "" : "text-muted-foreground"} ${entry.id.startsWith("wardrobe-") || entry.id.startsWith("character-") ? "pl-5" : ""}`}
          onClick={() => onChoose(entry.id)}
        >
          <span>{entry.label}</span>
          <span className="text-xs text-muted-foreground">{entry.count}</span>
        </button>
      ))}
    </nav>
  );
}
