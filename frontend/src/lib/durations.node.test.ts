// @vitest-environment node
import { setupRealHost } from "@/test/realHost";
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mediaApi } from "@/lib/api";
import { forgetMediaDurations, knownMediaDuration, type DurationSource } from "./durations";

const host = setupRealHost();

function tone(file: string, seconds: number) {
  mkdirSync(path.dirname(file), { recursive: true });
  const run = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=300:duration=${seconds}`, file]);
  if (run.status !== 0) throw new Error(String(run.stderr));
}

// The media engine's own commands, with the probes counted.
function countedSource() {
  const duration = vi.fn(async (file: string) => (await mediaApi.getDuration(file))?.duration);
  const source: DurationSource = { modifiedMs: (file) => mediaApi.getFileModifiedTimeMs(file), duration };
  return { source, duration };
}

afterEach(() => forgetMediaDurations());

describe("durations kept per file time", () => {
  it("probes a file once per modification time and again once it is rewritten", { timeout: 60_000 }, async () => {
    const file = path.join(host.home, "durations", "声音.wav");
    tone(file, 1.5);
    const { source, duration } = countedSource();

    const first = await knownMediaDuration(file, source);
    expect(first).toBeCloseTo(1.5, 2);
    expect(await knownMediaDuration(file, source)).toBe(first);
    expect(duration).toHaveBeenCalledTimes(1);

    // Rewritten with another length and a later time: the old answer is not given again.
    tone(file, 2.5);
    const later = new Date(Date.now() + 5000);
    utimesSync(file, later, later);
    expect(await knownMediaDuration(file, source)).toBeCloseTo(2.5, 2);
    expect(await knownMediaDuration(file, source)).toBeCloseTo(2.5, 2);
    expect(duration).toHaveBeenCalledTimes(2);
  });

  it("keeps no failure: a missing file, a file that is no media, an unreadable time", { timeout: 60_000 }, async () => {
    const dir = path.join(host.home, "durations-failing");
    const missing = path.join(dir, "later.wav");
    const broken = path.join(dir, "broken.wav");
    mkdirSync(dir, { recursive: true });
    writeFileSync(broken, "not audio");
    const { source, duration } = countedSource();

    await expect(knownMediaDuration(missing, source)).rejects.toBeTruthy();
    await expect(knownMediaDuration(broken, source)).rejects.toBeTruthy();
    // Once the files hold media, they are probed (nothing of the failures was kept).
    tone(missing, 1);
    rmSync(broken);
    tone(broken, 2);
    expect(await knownMediaDuration(missing, source)).toBeCloseTo(1, 2);
    expect(await knownMediaDuration(broken, source)).toBeCloseTo(2, 2);
    expect(duration).toHaveBeenCalledTimes(4);

    // Without a file time every ask is a probe.
    const timeless: DurationSource = { modifiedMs: async () => null, duration: source.duration };
    await knownMediaDuration(missing, timeless);
    await knownMediaDuration(missing, timeless);
    expect(duration).toHaveBeenCalledTimes(6);
  });
});
