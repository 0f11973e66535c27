import { createResource } from "solid-js";
import { render } from "solid-js/web";

// Stand-in page until the boot screens arrive: shows what the host's launch_args command answers.
interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

async function launchArgsText(): Promise<string> {
  const bridge = (window as { __NIMBRA_IPC__?: Bridge }).__NIMBRA_IPC__;
  if (!bridge) return "no bridge";
  try {
    return JSON.stringify(await bridge.invoke("launch_args"));
  } catch (error) {
    return "error: " + JSON.stringify(error);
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
