// Texts of the redraw section, by their keys under projects.redrawVideoImport.
import "./i18n";
import { i18n } from "@/i18n";

export function rt(key: string, values?: Record<string, unknown>): string {
  return i18n.t(`projects.redrawVideoImport.${key}`, values ?? {});
}
