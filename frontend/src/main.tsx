import "./index.css";
import "./i18n";
import { boot } from "./shell/boot/boot";

void boot(document.getElementById("root")!);
