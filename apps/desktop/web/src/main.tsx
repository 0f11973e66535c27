import { createResource } from "solid-js";
import { render } from "solid-js/web";
import { createDesktopPlatform } from "./platform";

// Stand-in page until the boot screens arrive: shows the launch record as this window's platform reads it.
const platform = createDesktopPlatform();

async function launchArgsText(): Promise<string> {
  try {
    return JSON.stringify(await platform.launchArgs());
  } catch (error) {
    const e = error as { code?: unknown; nativeCode?: unknown; message?: unknown };
    return "error: " + JSON.stringify({ code: e.code, nativeCode: e.nativeCode, message: e.message });
  }
}

function Placeholder() {
  const [text] = createResource(launchArgsText);
  return (
    <main>
      <h1>Nimbra</h1>
      <pre id="launch-args">{text() ?? ""}</pre>
    </main>
  );
}

const root = document.getElementById("root");
if (root) {
  root.replaceChildren();  // the boot splash
  render(() => <Placeholder />, root);
}
