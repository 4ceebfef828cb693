// The merge views keep their scroll positions with the shared scroll memory.
export { useScrollPositionKeeper as ScrollPositionKeeper, useScrollPositionKeeper } from "@/lib/scrollMemory";
