/** The release notes for one language, from optional "[zh]" and "[en]" blocks. */
export function pickReleaseNotes(notes: string, language: string): string {
  if (!notes) return "";
  const zh = /\[zh\]([\s\S]*?)\[\/zh\]/.exec(notes);
  const en = /\[en\]([\s\S]*?)\[\/en\]/.exec(notes);
  if (!zh && !en) return notes;
  const zhText = zh ? zh[1].trim() : "";
  const enText = en ? en[1].trim() : "";
  return language.toLowerCase().startsWith("en") ? enText || zhText : zhText || enText;
}
