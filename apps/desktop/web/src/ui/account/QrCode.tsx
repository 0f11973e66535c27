// A QR code drawn as SVG, one unit per module, with a four-module quiet zone.
import { createMemo } from "solid-js";
import { encodeQr } from "../../account/qr";

export function QrCode(props: { text: string; label: string; size?: number }) {
  const code = createMemo(() => encodeQr(props.text));
  const path = createMemo(() => {
    let d = "";
    code().modules.forEach((row, y) => row.forEach((dark, x) => dark && (d += `M${x + 4} ${y + 4}h1v1h-1z`)));
    return d;
  });
  const side = () => code().modules.length + 8;
  return (
    <svg
      class="qr-code"
      role="img"
      aria-label={props.label}
      data-version={code().version}
      data-modules={code().modules.length}
      viewBox={`0 0 ${side()} ${side()}`}
      width={props.size ?? side() * 4}
      height={props.size ?? side() * 4}
      shape-rendering="crispEdges"
    >
      <rect width={side()} height={side()} fill="#fff" />
      <path d={path()} fill="#000" />
    </svg>
  );
}
