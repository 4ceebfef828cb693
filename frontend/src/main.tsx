import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { ProbeView } from "./shell/ProbeView";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ProbeView />
  </StrictMode>,
);
