// Device storage over a map for the sources' tests, seeded with JSON values.
import { createDeviceStorage } from "../../../platform";
import { memoryDevice } from "../../../platform/testing/storage";

export function sourcesStorage(entries: Record<string, unknown> = {}) {
  const device = memoryDevice(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, JSON.stringify(v)])));
  const storage = createDeviceStorage(() => device.backend, () => undefined);
  const stored = (key: string) => {
    const text = device.map.get(key);
    return text === undefined ? undefined : (JSON.parse(text) as unknown);
  };
  return { device, storage, stored };
}

/** A probe scripted by URL: an answer per address, a network failure for the rest; every asked URL is kept. */
export function scriptedProbe(answers: Record<string, { auth: string; service?: string } | number>) {
  const asked: string[] = [];
  const probe = async (url: string) => {
    asked.push(url);
    const answer = answers[url];
    if (answer === undefined) return { error: "network" as const };
    if (typeof answer === "number") return { status: answer, body: "" };
    return { status: 200, body: JSON.stringify({ service: answer.service ?? "nimbra-server", auth: answer.auth }) };
  };
  return { asked, probe };
}
