export { Button, buttonVariants, type ButtonProps } from "./button";
export { cn } from "./cn";
export { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";
export { Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle, DIALOG_LAYERS, type DialogLayer } from "./dialog";
export { hideNativeScrollbar, HorizontalScrollbar, scrollLeftForThumb, thumbModel, type HorizontalScrollbarProps, type ScrollMetrics, type ThumbModel } from "./HorizontalScrollbar";
export { FullScreenPanel, type FullScreenPanelProps } from "./FullScreenPanel";
export {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "./menu";
export { Popover, PopoverAnchor, PopoverClose, PopoverContent, PopoverTrigger } from "./popover";
export { Tooltip, type TooltipProps } from "./tooltip";
export { fallbackLetter, MediaThumbnail, type MediaThumbnailProps } from "./MediaThumbnail";
export { Progress, Slider, type ProgressProps } from "./progress";
export { Spinner } from "./Spinner";
export { EmptyState, ErrorState, type EmptyStateProps, type ErrorStateProps } from "./states";
export { TabList, type TabListProps } from "./TabList";
export { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";
export { toast, Toaster, TOAST_DURATION_MS } from "./toaster";
export { useProgressiveCount, VirtualGrid, VirtualList, type VirtualGridProps, type VirtualListProps } from "./virtual";
export { FeedbackDialog, type FeedbackDialogProps } from "./FeedbackDialog";
