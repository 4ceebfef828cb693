// Query defaults for data read from the project folder: it changes only through
// this application's writes, which update the cache and tell the other windows,
// so focus changes and reconnects need not read every file again.
export const FILE_QUERY_DEFAULTS = {
  staleTime: Infinity,
  gcTime: 5 * 60_000,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
  retry: false,
} as const;
