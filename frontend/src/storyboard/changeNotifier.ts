/** A source the screens read with `useSyncExternalStore`: every change bumps the version and tells the listeners. */
export class ChangeNotifier {
  private readonly listeners = new Set<() => void>();
  private version = 0;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getVersion = () => this.version;

  protected changed() {
    this.version += 1;
    this.listeners.forEach((listener) => listener());
  }
}
