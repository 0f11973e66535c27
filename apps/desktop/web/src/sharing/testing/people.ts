// People for sharing tests: a signed-in user of the fixture server with a store of their own (driver), the
// personal channel, the share remote and the collaboration tick, recording what it reports.
import { requestJson } from "../../account/http";
import { deterministicIdGenerator } from "../../domain/ids";
import type { Driver } from "../../store/testing/driverHarness";
import { newStoreFile } from "../../store/testing/stores";
import { SyncChannels } from "../../sync/channel";
import { startDevice, testFetch, type Device } from "../../sync/testing/devices";
import { ShareCollaboration, type ShareEndedReport } from "../collaboration";
import { createShareRemote, type ShareRemote } from "../remote";

export const PASSWORD = "correct horse 1";

export interface Person {
  name: string;
  userId: string;
  device: Device;
  remote: ShareRemote;
  collab: ShareCollaboration;
  ended: ShareEndedReport[];
  readOnly: string[];
  /** A personal round, then the sharing tick. */
  sync(): Promise<void>;
}

export async function createUser(url: string, email: string, displayName: string): Promise<void> {
  const answer = await requestJson(fetch, `${url}/__fixture/users`, "POST", { email, password: PASSWORD, displayName });
  if (answer.status !== 201) throw new Error(`user ${email}: ${answer.status}`);
}

export async function startPerson(name: string, email: string, url: string, driver: Driver): Promise<Person> {
  const signIn = async () => {
    const answer = await requestJson(fetch, `${url}/api/auth/login`, "POST", { identifier: email, password: PASSWORD });
    const body = answer.body as { access_token?: string; user?: { id: string } };
    if (answer.status !== 200 || !body.access_token) throw new Error(`sign-in ${email}: ${answer.status}`);
    return body;
  };
  let session = await signIn();
  const auth = {
    token: () => session.access_token ?? null,
    refresh: async () => {
      session = await signIn();
      return "refreshed";
    },
  };
  const device = await startDevice(name, url, { driver, file: newStoreFile(name), auth });
  const remote = createShareRemote({ base: url, fetch: testFetch(), auth });
  const clock = () => new Date().toISOString();
  const channels = new SyncChannels({ executor: device.db, origin: `dev_${name}`, clock, log: (m) => device.logs.push(m) });
  const ended: ShareEndedReport[] = [];
  const readOnly: string[] = [];
  const ids = deterministicIdGenerator();
  const collab = new ShareCollaboration({
    executor: device.db,
    channels,
    remote,
    ids: { next: (kind) => `${ids.next(kind)}_${name}` },
    copyName: (title) => `${title} (no longer shared)`,
    clock,
    onShareEnded: (report) => ended.push(report),
    onReadOnly: (shareId) => readOnly.push(shareId),
    log: (line) => device.logs.push(line),
  });
  return {
    name,
    userId: session.user!.id,
    device,
    remote,
    collab,
    ended,
    readOnly,
    async sync() {
      await channels.personal.sync(device.transport);
      await collab.tick();
    },
  };
}
