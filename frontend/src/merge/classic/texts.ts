// Texts the classic sections share: English counts agree with their number.
export { pair } from "@/i18n";

/** "1 shot", "3 shots". */
export function countOf(n: number, one: string, other = `${one}s`): string {
  return `${n} ${n === 1 ? one : other}`;
}
