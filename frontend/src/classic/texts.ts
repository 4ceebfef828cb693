// Texts the classic sections share: English counts agree with their number.
export { countOf, pair } from "@/i18n";
