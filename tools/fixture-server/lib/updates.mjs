// /updates/manifest.json: the update manifest the program checks, {version, url}; a test sets what it answers
// through /__fixture/update (by default an old version, so the program is up to date).
export function routes(context) {
  context.update ??= { version: "0.0.1", url: "https://127.0.0.1/download" };
  return [{ method: "GET", path: /^\/updates\/manifest\.json$/, handle: () => ({ status: 200, body: context.update }) }];
}

export function controls(context) {
  return [
    {
      method: "POST",
      path: /^\/__fixture\/update$/,
      handle: ({ json }) => {
        if (typeof json?.version !== "string" || typeof json?.url !== "string") return { status: 400, body: { error: "version and url are required" } };
        context.update = { version: json.version, url: json.url };
        return { status: 200, body: context.update };
      },
    },
  ];
}
