// A media element dropped with its source keeps its decoder and pipeline in the web process; each
// one left behind adds up over opens of the section. Letting go of the source frees them.
export function releaseMediaElement(element: HTMLMediaElement | null): void {
  if (!element) return;
  element.pause();
  element.removeAttribute("src");
  element.load();
}
