// Asks what to change before a character's description is refined again.
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/lib/ui";
import { Textarea } from "@/lib/forms";
import type { AssetItem } from "@/lib/assets/items";
import { ta } from "./texts";

export interface RefineRequest {
  item: AssetItem;
  text: string;
}

export function RefineDialog({ request, onChange, onCancel, onRefine }: { request: RefineRequest | null; onChange(text: string): void; onCancel(): void; onRefine(request: RefineRequest): void }) {
  return (
    <Dialog open={!!request} onOpenChange={(next) => !next && onCancel()}>
      <DialogContent className="max-w-md">
        <DialogTitle>{ta("card.refine")}</DialogTitle>
        <DialogDescription>{request?.item.name}</DialogDescription>
        <label className="text-sm" htmlFor="asset-refine-request">
          {ta("refine.request")}
        </label>
        <Textarea id="asset-refine-request" value={request?.text ?? ""} placeholder={ta("refine.placeholder")} onChange={(event) => onChange(event.target.value)} />
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onCancel}>
            {ta("dialog.cancel")}
          </Button>
          <Button
            onClick={() => {
              onCancel();
              if (request) onRefine(request);
            }}
          >
            {ta("dialog.generate")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
