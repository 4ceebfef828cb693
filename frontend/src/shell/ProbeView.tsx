import { useState } from "react";
import { invoke } from "@/host";

/** Developer screen: one command round trip through the host bridge. */
export function ProbeView() {
  const [result, setResult] = useState("");
  const probe = async () => {
    try {
      setResult(JSON.stringify(await invoke("get_settings")));
    } catch (error) {
      setResult(`error: ${typeof error === "string" ? error : String(error)}`);
    }
  };
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 p-8">
      <h1 className="text-xl font-semibold">Lumetra Studio</h1>
      <button
        id="invoke-probe"
        type="button"
        className="rounded-md bg-neutral-900 px-4 py-2 text-sm text-white"
        onClick={() => void probe()}
      >
        get_settings
      </button>
      <pre id="invoke-result" className="max-w-full whitespace-pre-wrap break-all text-xs">
        {result}
      </pre>
    </main>
  );
}
