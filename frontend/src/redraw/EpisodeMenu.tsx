import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/lib/ui";
import { MoreButton } from "./moreButton";
import { rt } from "./texts";

export function EpisodeMenu({ deleteDisabled, onDelete, defaultOpen }: { deleteDisabled: boolean; onDelete: () => void; defaultOpen?: boolean }) {
  return (
    <DropdownMenu defaultOpen={defaultOpen}>
      <DropdownMenuTrigger asChild>
        <MoreButton />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem disabled={deleteDisabled} onSelect={onDelete}>
          {rt("delete.action")}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
