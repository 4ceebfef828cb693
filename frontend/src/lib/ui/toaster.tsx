import { Toaster as SonnerToaster } from "sonner";
import { useTheme } from "@/lib/theme/ThemeProvider";

export { toast } from "sonner";

export const TOAST_DURATION_MS = 2_000;

export function Toaster() {
  const { theme } = useTheme();
  return <SonnerToaster position="top-center" richColors theme={theme} duration={TOAST_DURATION_MS} />;
}
