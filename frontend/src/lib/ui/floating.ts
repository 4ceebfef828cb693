// Floating surfaces sit above dialogs and always paint their own background,
// so nothing beneath them shows through in either theme.
export const FLOATING_Z = 90;
export const surface = "rounded-lg border border-border bg-popover text-popover-foreground shadow-lg";
