import { describe, expect, it, vi } from "vitest";
import { createSignInPrompt, type SignInPromptHost } from "./signInPrompt";

function setUp(options: { dialogOpen?: boolean; signedIn?: () => Promise<unknown> } = {}) {
  const answers: ((signedIn: boolean) => void)[] = [];
  let bannerAction: (() => void) | null = null;
  const host = {
    dialogOpen: vi.fn(() => options.dialogOpen ?? false),
    signIn: vi.fn((_email: string | null) => new Promise<boolean>((resolve) => answers.push(resolve))),
    showBanner: vi.fn((open: () => void) => void (bannerAction = open)),
    clearBanner: vi.fn(),
    genericError: vi.fn(),
  } satisfies SignInPromptHost;
  const signedIn = vi.fn(options.signedIn ?? (async () => ({ ok: true })));
  const prompt = createSignInPrompt({ accountEmail: () => "ana@example.org", signedIn, log: () => undefined });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { host, prompt, answers, signedIn, settle, banner: () => bannerAction };
}

describe("the sign-in prompt", () => {
  it("opens the dialog once with the account's e-mail, however often the session ends while it asks, and resumes sync after the sign-in", async () => {
    const t = setUp();
    t.prompt.attach(t.host);
    t.prompt.prompt();
    t.prompt.prompt();
    t.prompt.prompt();
    expect(t.host.signIn.mock.calls).toEqual([["ana@example.org"]]);
    t.answers[0]!(true);
    await t.settle();
    expect(t.host.clearBanner).toHaveBeenCalledTimes(1);
    expect(t.signedIn).toHaveBeenCalledTimes(1);
    expect(t.host.showBanner).not.toHaveBeenCalled();
  });

  it("leaves the banner when the dialog is dismissed, whose action asks again", async () => {
    const t = setUp();
    t.prompt.attach(t.host);
    t.prompt.prompt();
    t.answers[0]!(false);
    await t.settle();
    expect(t.host.showBanner).toHaveBeenCalledTimes(1);
    expect(t.signedIn).not.toHaveBeenCalled();
    t.banner()!();
    expect(t.host.signIn).toHaveBeenCalledTimes(2);
  });

  it("shows only the banner while another dialog is open", () => {
    const t = setUp({ dialogOpen: true });
    t.prompt.attach(t.host);
    t.prompt.prompt();
    expect(t.host.signIn).not.toHaveBeenCalled();
    expect(t.host.showBanner).toHaveBeenCalledTimes(1);
  });

  it("asks once the window's screens are up when the session ended before, and never after disposal", async () => {
    const t = setUp();
    t.prompt.prompt();
    t.prompt.prompt();
    expect(t.host.signIn).not.toHaveBeenCalled();
    const detach = t.prompt.attach(t.host);
    expect(t.host.signIn).toHaveBeenCalledTimes(1);
    detach();
    t.answers[0]!(false);
    await t.settle();
    t.prompt.dispose();
    t.prompt.attach(t.host);
    t.prompt.prompt();
    t.banner()?.();
    expect(t.host.signIn).toHaveBeenCalledTimes(1);
  });

  it("reports a sync service that could not resume", async () => {
    const t = setUp({ signedIn: async () => Promise.reject(new Error("stopped")) });
    t.prompt.attach(t.host);
    t.prompt.prompt();
    t.answers[0]!(true);
    await t.settle();
    expect(t.host.genericError).toHaveBeenCalledTimes(1);
  });
});
