// Renders one workspace section with the providers a workspace window gives it.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ComponentType } from "react";
import { UiLanguageProvider } from "@/i18n/UiLanguageProvider";
import { LumetraAuthProvider } from "@/lib/auth/LumetraAuthProvider";
import { ThemeProvider } from "@/lib/theme/ThemeProvider";
import { Toaster } from "@/lib/ui";
import type { SectionComponentProps, WorkspaceSection } from "@/lib/workspace/sectionTypes";

export function renderSection(Component: ComponentType<SectionComponentProps>, section: Partial<WorkspaceSection> & { id: string }, projectId = "p1") {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const full: WorkspaceSection = { title: section.id, icon: "", description: "", tips: [], ...section };
  return render(
    <QueryClientProvider client={client}>
      <UiLanguageProvider>
        <ThemeProvider defaultTheme="light" storageKey="test-theme">
          <LumetraAuthProvider>
            <Component projectId={projectId} section={full} />
            <Toaster />
          </LumetraAuthProvider>
        </ThemeProvider>
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}
