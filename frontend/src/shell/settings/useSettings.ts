import "@/shell/i18n";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { settingsApi, type AppSettings } from "@/lib/api";
import { errorText } from "@/lib/errors";
import { toast } from "@/lib/ui";
import { settingsKeys } from "@/shell/queryKeys";

export type { AppSettings };

export function useSettings() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: settingsKeys.all(), queryFn: () => settingsApi.get() });
  const save = useMutation({
    mutationFn: (settings: AppSettings) => settingsApi.save(settings),
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: settingsKeys.all() }),
  });
  const settings = query.data ?? null;
  const autoSaveSettings = async (changes: Partial<AppSettings>) => {
    if (!settings) return;
    try {
      await save.mutateAsync({ ...settings, ...changes });
    } catch (error) {
      toast.error(t("notifications.settingsSaveFailed", { error: errorText(error) }));
      throw error;
    }
  };
  return { settings, isLoading: query.isLoading, isSaving: save.isPending, autoSaveSettings };
}
