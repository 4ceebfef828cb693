// The section's list of episodes: their files, saved order and analysis results, read again
// whenever the section's work writes, with sizes and durations filled in as they are read.
import { useCallback, useEffect, useRef, useState } from "react";
import { useSectionChanges } from "@/lib/workspace/runs";
import { loadRedrawListing, refreshMetadata } from "./redrawFiles";
import { redrawFileStem, type RedrawVideo, type ResultSets } from "./redrawModel";
import type { RedrawProject } from "./redrawTarget";

const copySets = (s: ResultSets): ResultSets => ({ asr: new Set(s.asr), analysis: new Set(s.analysis), sourceShot: new Set(s.sourceShot) });

export function useRedrawListing(projectId: string, sectionId: string, project: RedrawProject | null) {
  const [videos, setVideos] = useState<RedrawVideo[]>([]);
  const [order, setOrder] = useState<string[]>([]);
  const [sets, setSets] = useState<ResultSets>({ asr: new Set(), analysis: new Set(), sourceShot: new Set() });
  const setsRef = useRef(sets);
  setsRef.current = sets;
  const [loading, setLoading] = useState(true);

  const loadSeq = useRef(0);
  const load = useCallback(async () => {
    if (!project) return;
    const seq = ++loadSeq.current;
    setLoading(true);
    try {
      const listing = await loadRedrawListing(projectId, project);
      if (seq !== loadSeq.current) return;
      setVideos(listing.videos);
      setOrder(listing.order);
      setSets(listing.sets);
      setLoading(false);
      void refreshMetadata(
        projectId,
        listing,
        (fileName, metadata) => {
          if (seq !== loadSeq.current) return;
          setVideos((list) => list.map((v) => (v.fileName === fileName ? { ...v, fileSizeBytes: metadata?.fileSizeBytes ?? null, duration: metadata?.duration ?? null } : v)));
        },
        () => seq === loadSeq.current,
      );
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [projectId, project]);

  // Work that ends (or writes a result) while the section is left reloads whichever view is shown.
  const changes = useSectionChanges(projectId, sectionId);
  useEffect(() => {
    void load();
  }, [load, changes]);

  /** Shows the result sets again after the analysis changed them in place. */
  const refreshSets = useCallback(() => setSets(copySets), []);

  /** Takes a deleted episode and its results out of the list. */
  const removeEpisode = useCallback((fileName: string) => {
    setVideos((list) => list.filter((v) => v.fileName !== fileName));
    setOrder((o) => o.filter((n) => n !== fileName));
    const stem = redrawFileStem(fileName);
    setSets((s) => {
      const next = copySets(s);
      next.asr.delete(`${stem}.json`);
      next.analysis.delete(`${stem}.json`);
      next.sourceShot.delete(`source_shot_${stem}.json`);
      return next;
    });
  }, []);

  return { videos, order, sets, setsRef, loading, load, refreshSets, removeEpisode };
}
