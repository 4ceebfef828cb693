export function generateVersionModule(): string;
