// Support addresses: only a plain e-mail address (letters, digits and . _ + - before the @, a dotted host name
// after it) is ever put into a mail link, and it is percent-encoded there, so that an address published by a
// server cannot add recipients, headers or a body of its own.
const PLAIN_ADDRESS = /^[A-Za-z0-9](?:[A-Za-z0-9._+-]{0,62}[A-Za-z0-9_+-])?@(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,63}$/;

/** The address when it is a plain e-mail address of at most 254 characters, else null. */
export function plainAddress(value: unknown): string | null {
  if (typeof value !== "string" || value.length > 254 || !PLAIN_ADDRESS.test(value) || value.includes("..")) return null;
  return value;
}

/**
 * A mailto link with every part percent-encoded.
 *
 *     mailtoLink("help@example.com", "Nimbra 2.0.0 — crash report", "{...}")
 *     // "mailto:help%40example.com?subject=Nimbra%202.0.0%20%E2%80%94%20crash%20report&body=%7B...%7D"
 */
export function mailtoLink(address: string, subject: string, body: string): string {
  const plain = plainAddress(address);
  if (plain === null) throw new Error("not a plain e-mail address");
  return `mailto:${encodeURIComponent(plain)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
