// The parts of the script an asset can be drafted from, offered by the add and edit dialogs.
import { useEffect, useState } from "react";
import { ProjectsApi } from "@/lib/api";
import { episodeLabel } from "@/lib/assets/names";
import { naturalSort } from "@/lib/paths";
import { FULL_SCRIPT_SCOPE, type ScopeOption } from "./AssetDialogs";
import { SCRIPT_PARTS_DIR } from "./library/wardrobeContext";
import { ta } from "./texts";

const sameScopes = (a: readonly ScopeOption[], b: readonly ScopeOption[]) => a.length === b.length && a.every((scope, i) => scope.value === b[i]!.value && scope.label === b[i]!.label);

export function useScriptScopes(projectId: string, uiLanguage: string): ScopeOption[] {
  const [scopes, setScopes] = useState<ScopeOption[]>([{ value: FULL_SCRIPT_SCOPE, label: ta("dialog.fullScript") }]);
  useEffect(() => {
    let cancelled = false;
    ProjectsApi.listProjectFiles(projectId, SCRIPT_PARTS_DIR, "txt")
      .then((names) => {
        if (cancelled) return;
        const parts = naturalSort(names.filter((n) => /_part\d+\.txt$/i.test(n)));
        const next = [
          { value: FULL_SCRIPT_SCOPE, label: ta("dialog.fullScript") },
          ...parts.map((name) => ({ value: `${SCRIPT_PARTS_DIR}/${name}`, label: episodeLabel(Number(/_part(\d+)\.txt$/i.exec(name)![1])) })),
        ];
        // The same parts keep the shown list: a new one would redraw the whole section for nothing.
        setScopes((current) => (sameScopes(current, next) ? current : next));
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [projectId, uiLanguage]);
  return scopes;
}
