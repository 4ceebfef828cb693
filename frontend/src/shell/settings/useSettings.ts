import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { settingsApi } from "../api/commands";
import { errorText } from "../api/errorText";
import { toast } from "../ui";

export type AppSettings = Record<string, unknown> & { minimizeToTrayOnClose?: boolean; projectStorageDir?: string | null };

export function useSettings() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: ["settings"], queryFn: () => settingsApi.get<AppSettings>() });
  const save = useMutation({
    mutationFn: (settings: AppSettings) => settingsApi.save(settings),
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: ["settings"] }),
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
