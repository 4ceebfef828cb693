/** One entry of a project type's section list, as every section component receives it. */
export interface WorkspaceSection {
  readonly id: string;
  readonly title: string;
  /** The family of the component that renders the section; none shows the placeholder card. */
  readonly componentKey?: string;
  readonly icon: string;
  readonly description: string;
  readonly tips: readonly string[];
  /** Names of the module and class that handle the section, where the section record carries them. */
  readonly handlerModule?: string;
  readonly handlerClass?: string;
}

/** A built-in section record with the translation keys of its texts. */
export interface SectionDefinition extends WorkspaceSection {
  /** Prefix of `.title`, `.description`, `.tip1` and `.tip2`. */
  readonly textKey: string;
  /** A title key of its own, in place of the prefix's `.title`. */
  readonly titleKey?: string;
}

/** Looks a dotted key up, answering the default text when the tables lack it. */
export type Translate = (key: string, defaultValue: string) => string;

/** What every section component receives; the component table adds a few properties of its own. */
export interface SectionComponentProps {
  projectId: string;
  section: WorkspaceSection;
  [extra: string]: unknown;
}
