import "./index.css";
import "@/i18n";
import { boot } from "@/app/boot/boot";

void boot(document.getElementById("root")!);
