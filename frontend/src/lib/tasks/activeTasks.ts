// The remote tasks submitted and not yet seen finished, shared by all windows through local storage.
import { distributionProfile } from "@/lib/profile";

export interface RemoteTaskRecord {
  taskNo: string;
  projectCode?: string;
  taskCode?: string;
  memberId?: string;
  submittedAt: number;
}

export const ACTIVE_TASK_PREFIX = `${distributionProfile.technicalName}.active-remote-task.`;

const TERMINAL = ["success", "succeeded", "completed", "complete", "done", "failed", "failure", "error", "cancelled", "canceled", "timeout", "timed_out"];

export const isTerminalStatus = (status: unknown) => typeof status === "string" && TERMINAL.includes(status.trim().toLowerCase());

// A task the service cannot tell about for a day is not waited for any more: remote tasks end
// long before that, and an entry nobody can query must not hold updates for ever.
export const REMOTE_TASK_MAX_AGE_MS = 24 * 60 * 60 * 1000;

/** Whether an entry is older than any remote task runs (an unknown time is not old). */
export const isAgedOut = (record: RemoteTaskRecord, now = Date.now()) => record.submittedAt > 0 && now - record.submittedAt > REMOTE_TASK_MAX_AGE_MS;

/** Whether an entry may be another member's: only an entry that names a different member is. */
export const isOtherMembersTask = (record: RemoteTaskRecord, memberId: string) => Boolean(memberId && record.memberId && record.memberId !== memberId);

const memory = new Map<string, RemoteTaskRecord>();

function readItem(key: string, value: string | null): RemoteTaskRecord {
  const suffix = key.slice(ACTIVE_TASK_PREFIX.length);
  let taskNo = suffix;
  try {
    taskNo = decodeURIComponent(suffix);
  } catch {
    taskNo = suffix;
  }
  taskNo = taskNo.trim();
  let parsed: unknown = null;
  try {
    parsed = value ? JSON.parse(value) : null;
  } catch {
    parsed = null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return { taskNo, submittedAt: 0 };
  const r = parsed as Record<string, unknown>;
  const record: RemoteTaskRecord = { taskNo, submittedAt: typeof r.submittedAt === "number" && Number.isFinite(r.submittedAt) ? r.submittedAt : 0 };
  for (const k of ["projectCode", "taskCode", "memberId"] as const) if (typeof r[k] === "string") record[k] = r[k] as string;
  return record;
}

export const activeRemoteTaskRegistry = {
  add(record: Omit<RemoteTaskRecord, "submittedAt"> & { submittedAt?: number }) {
    const taskNo = record.taskNo.trim();
    if (!taskNo) return;
    const full = { ...record, taskNo, submittedAt: record.submittedAt ?? Date.now() };
    memory.set(taskNo, full);
    try {
      localStorage.setItem(ACTIVE_TASK_PREFIX + encodeURIComponent(taskNo), JSON.stringify(full));
    } catch {
      // memory still holds it
    }
  },
  remove(taskNo: string) {
    memory.delete(taskNo);
    try {
      localStorage.removeItem(ACTIVE_TASK_PREFIX + encodeURIComponent(taskNo));
    } catch {
      // nothing stored
    }
  },
  list(): RemoteTaskRecord[] {
    const records = new Map(memory);
    try {
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key?.startsWith(ACTIVE_TASK_PREFIX)) {
          const record = readItem(key, localStorage.getItem(key));
          records.set(record.taskNo, record);
        }
      }
    } catch {
      // storage unavailable: memory only
    }
    return [...records.values()].sort((a, b) => a.submittedAt - b.submittedAt);
  },
};
