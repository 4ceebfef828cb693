// The components that render sections, by the component table's names. Each is loaded only when its
// section is first shown; app/sectionComponents.ts adds each feature's entry with
// `defineSectionComponent`. A name without an entry shows the placeholder card.
import { createElement, lazy, useState, type ComponentType } from "react";
import type { SectionComponentName } from "./sectionComponents";
import type { SectionComponentProps } from "@/lib/workspace/sectionTypes";

export type { SectionComponentProps };

export type SectionComponent = ComponentType<SectionComponentProps> & {
  /** Starts importing the component's code ahead of its first render; settles once it is in (or failed). */
  preload?: () => Promise<void>;
  /** Whether the code is in, so a render now shows the section at once. */
  isLoaded?: () => boolean;
  /**
   * Called with the props of a render about to come (the section was just chosen): a section whose
   * code is in may start its first reads, so they travel while the window renders it.
   */
  prefetch?: (props: SectionComponentProps) => void;
  /**
   * Called while the member reaches for the section's entry (the pointer on it, or focus), with the
   * props it would render with: a section may read ahead what it then shows at once when chosen.
   */
  readAhead?: (props: SectionComponentProps) => void;
};

/** What a section's module offers: the component, and what it reads ahead of its first render. */
export interface SectionModule {
  default: ComponentType<SectionComponentProps>;
  prefetchSection?: (props: SectionComponentProps) => void;
  readAheadSection?: (props: SectionComponentProps) => void;
}

/** A section component imported on first render (or on `preload`); `load` is a dynamic import. */
export function defineSectionComponent(load: () => Promise<SectionModule>): SectionComponent {
  let loading: ReturnType<typeof load> | null = null;
  let loaded: ComponentType<SectionComponentProps> | null = null;
  let prefetcher: SectionModule["prefetchSection"];
  // One import for both; a failed one is tried again on the next call.
  const once = () =>
    (loading ??= load().then(
      (module) => {
        loaded = module.default;
        prefetcher = module.prefetchSection;
        return module;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
  const Lazy = lazy(once);
  // Code already imported (preloaded, or shown before) renders at once: through the lazy wrapper it
  // would still suspend for a tick, and the boundary then holds the section back behind its
  // spinner for a fixed while. The choice is made once per mount, so a section never remounts.
  function Section(props: SectionComponentProps) {
    const [component] = useState(() => loaded ?? Lazy);
    return createElement(component, props);
  }
  return Object.assign(Section, {
    preload: () => once().then(() => undefined, () => undefined),
    isLoaded: () => loaded !== null,
    prefetch: (props: SectionComponentProps) => prefetcher?.(props),
    // The code is imported first where it is not in yet: the reading is the module's own.
    readAhead: (props: SectionComponentProps) => void once().then((module) => module.readAheadSection?.(props), () => undefined),
  });
}

export type SectionComponentRegistry = Partial<Record<SectionComponentName, SectionComponent>>;

export const SECTION_COMPONENTS: SectionComponentRegistry = {};

/** The component registered under a name, none for names without one (or inherited names). */
export function sectionComponentFor(name: string, registry: SectionComponentRegistry = SECTION_COMPONENTS): SectionComponent | undefined {
  return Object.hasOwn(registry, name) ? registry[name as SectionComponentName] : undefined;
}

/** Starts importing a registered section component ahead of its first render; failures wait for the render. */
export function preloadSectionComponent(name: string, registry: SectionComponentRegistry = SECTION_COMPONENTS): void {
  sectionComponentFor(name, registry)?.preload?.();
}
