// The page script of every window. The freeze comes first: it must run before any other module is evaluated.
import "./boot/freeze";
import "./theme/styles";
import { bootWindow } from "./boot/bootWindow";

void bootWindow({ win: window, supportAddress: import.meta.env.VITE_NIMBRA_SUPPORT_EMAIL ?? null });
