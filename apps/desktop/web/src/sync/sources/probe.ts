// The server probe: GET "/health" on an address, and what its answer says the address is. The probe follows no
// redirect (a redirected answer is no server's), sends no credentials and keeps nothing in a cache, so testing
// an address never hands a token to a place the user did not type.

export type ProbeVerdict = "unreachable" | "not-nimbra" | "nimbra-accounts" | "nimbra-public";

export type ProbeOutcome = { readonly status: number; readonly body: string } | { readonly error: "network" };

export type ProbeFetch = (input: string, init?: RequestInit) => Promise<Response>;

const PUBLIC_AUTH = new Set(["public", "none", "api-key"]);

/**
 * What an answer of "/health" makes of the address.
 *
 *     probeVerdict({ status: 200, body: '{"service":"nimbra-server","auth":"accounts"}' })   // "nimbra-accounts"
 *     probeVerdict({ error: "network" })                                                     // "unreachable"
 */
export function probeVerdict(outcome: ProbeOutcome): ProbeVerdict {
  if ("error" in outcome) return "unreachable";
  if (outcome.status < 200 || outcome.status > 299) return "not-nimbra";
  let body: unknown;
  try {
    body = JSON.parse(outcome.body);
  } catch {
    return "not-nimbra";
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) return "not-nimbra";
  const { service, auth } = body as { service?: unknown; auth?: unknown };
  if (service !== "nimbra-server" || typeof auth !== "string") return "not-nimbra";
  if (auth === "accounts") return "nimbra-accounts";
  return PUBLIC_AUTH.has(auth) ? "nimbra-public" : "not-nimbra";
}

/** Whether a verdict is one of a server's. */
export const isServerVerdict = (verdict: ProbeVerdict) => verdict === "nimbra-accounts" || verdict === "nimbra-public";

/**
 * Asks the address's "/health". A failure to connect, or an abort, is `{error: "network"}`.
 *
 *     probeVerdict(await probeServer(platform.fetch, "https://tasks.example.org/", signal))
 */
export async function probeServer(fetchFn: ProbeFetch, address: string, signal?: AbortSignal): Promise<ProbeOutcome> {
  const url = `${address.replace(/\/+$/, "")}/health`;
  try {
    const response = await fetchFn(url, {
      method: "GET",
      cache: "no-store",
      credentials: "omit",
      redirect: "manual",
      ...(signal ? { signal } : {}),
    });
    // A redirect comes back opaque (status 0) or as a 3xx: neither is a server's answer.
    const body = response.status >= 200 && response.status <= 299 ? await response.text() : "";
    return { status: response.status, body };
  } catch {
    return { error: "network" };
  }
}
