// What the shell's screens use of the task client: fresh clients with the current session.
export { getTaskReferenceService, getTaskService } from "./taskServices";
