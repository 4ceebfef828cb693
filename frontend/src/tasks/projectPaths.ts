// The project path rules live in the shared layer, where the project file store uses them too.
export { buildAbsoluteProjectPath, toProjectRelativePath, type ProjectFolderHolder } from "@/lib/paths";
