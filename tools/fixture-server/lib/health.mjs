// /health: what the remote is and which sync protocol it speaks (the proto1 fault answers as an old remote).
import { ENTITIES } from "./wire.mjs";

export function routes(context) {
  return [
    {
      method: "GET",
      path: /^\/health$/,
      handle: ({ fault }) => {
        const sync = { proto: 2, entities: ENTITIES, tombstones: true, deletions: true, count: true, paginated: true, pageLimitMax: context.pageMax };
        if (fault === "proto1") delete sync.paginated;
        return {
          status: 200,
          body: { status: "ok", service: "nimbra-server", auth: context.auth, version: "fixture", schema: "nimbra", schemaVersion: 26, sync },
        };
      },
    },
  ];
}
