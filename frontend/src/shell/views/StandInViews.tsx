// Minimal screens that hold each view's place until its real screen lands.
import "@/shell/i18n";
import { useTranslation } from "react-i18next";
import { LanguageSection } from "@/i18n/LanguageSwitcher";
import { ThemeSection } from "@/lib/theme/ThemeSection";

function StandIn({ view, title, children }: { view: string; title: string; children?: React.ReactNode }) {
  return (
    <main data-view={view} className="flex min-h-screen flex-col gap-6 p-8">
      <h1 className="text-xl font-semibold">{title}</h1>
      {children}
    </main>
  );
}

export function SignInView() {
  const { t } = useTranslation();
  return (
    <StandIn view="sign-in" title={t("login.passwordTab", "账号登录")}>
      <LanguageSection />
    </StandIn>
  );
}

export function MainLayoutView() {
  const { t } = useTranslation();
  return (
    <StandIn view="main" title={t("projects.managerTitle")}>
      <LanguageSection />
      <ThemeSection />
    </StandIn>
  );
}

export function SimpleView({ view }: { view: string }) {
  return <StandIn view={view} title={view} />;
}
