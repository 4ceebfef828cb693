export { Button, buttonVariants, type ButtonProps } from "./button";
export { cn } from "./cn";
export { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";
export { Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle, DIALOG_LAYERS, type DialogLayer } from "./dialog";
export { FullScreenPanel, type FullScreenPanelProps } from "./FullScreenPanel";
export { Spinner } from "./Spinner";
export { toast, Toaster, TOAST_DURATION_MS } from "./toaster";
export { TabList, type TabListProps } from "./TabList";
