// Query keys of the shell's screens, one factory per kind of data.
export const settingsKeys = {
  all: () => ["settings"] as const,
};

export const subscriptionKeys = {
  products: () => ["subscription-products"] as const,
  current: () => ["current-subscription"] as const,
  orders: (page: number) => ["subscription-orders", page] as const,
};

export const remoteConfigKeys = {
  projectDropdown: (region: string, uiLanguage: string, group: string) => ["region-config", "project-dropdown", region, uiLanguage, group] as const,
  selectStyle: (region: string) => ["lumetra", "select-style", region] as const,
};
