// The failures of an assistant request, as the features show them. The message names the kind only: it never
// carries an answer's text, an address or a credential.
export type AiErrorKind = "quota" | "unavailable" | "provider" | "failed" | "cancelled";

export class AiError extends Error {
  readonly kind: AiErrorKind;
  /** When the used-up quota is renewed ("quota" only; null when the service did not say). */
  readonly resetsAt: string | null;

  constructor(kind: AiErrorKind, resetsAt: string | null = null) {
    super(kind === "cancelled" ? "AI request cancelled" : `AI request failed (${kind})`);
    this.name = "AiError";
    this.kind = kind;
    this.resetsAt = kind === "quota" ? resetsAt : null;
  }
}

export const isAiError = (error: unknown): error is AiError => error instanceof AiError;

/** Any failure as an AiError: other errors are "failed". */
export function toAiError(error: unknown): AiError {
  return error instanceof AiError ? error : new AiError("failed");
}
