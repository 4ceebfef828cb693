// Window and start-up commands of the host.
import { invoke } from "@/host";

export interface InitErrorPayload {
  path: string;
  error: string;
}

export const windowApi = {
  setWindowTheme: (theme: "light" | "dark" | "system") => invoke<null>("set_window_theme", { theme }),
  centerWorkspaceWindowTitle: (title: string) => invoke<null>("center_project_workspace_window_title", { title }),
  getInitError: () => invoke<InitErrorPayload | null>("get_init_error"),
  getMigrationResult: () => invoke<unknown>("get_migration_result"),
  restartApp: () => invoke<null>("restart_app"),
  updateTrayMenu: () => invoke<null>("update_tray_menu"),
};
