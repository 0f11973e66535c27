// What a failed share request means for the person using the dialog or the sharing page. An answer is the
// status and the JSON body (null when the body was not JSON); null stands for a request that never got one.

export interface ShareAnswer {
  status: number;
  body: unknown;
}

export type ShareDialogFailure = "offline" | "duplicate" | "emailUnverified" | "readOnly" | "notFound" | "failed";
export type SharingPageFailure = "offline" | "notFound" | "throttled" | "failed";

export function answerError(answer: ShareAnswer): string | null {
  const body = answer.body;
  if (body === null || typeof body !== "object" || Array.isArray(body)) return null;
  const error = (body as { error?: unknown }).error;
  return typeof error === "string" ? error : null;
}

export const isSuccess = (answer: ShareAnswer | null): boolean => answer !== null && answer.status >= 200 && answer.status <= 299;

/** The failure kind of a share-dialog request, or null when it succeeded. */
export function shareDialogFailure(answer: ShareAnswer | null): ShareDialogFailure | null {
  if (answer === null) return "offline";
  if (isSuccess(answer)) return null;
  if (answer.status === 409) return "duplicate";
  if (answer.status === 403) return answerError(answer) === "email_unverified" ? "emailUnverified" : "readOnly";
  if (answer.status === 404 || answer.status === 410) return "notFound";
  return "failed";
}

/** The failure kind of a sharing-page request, or null when it succeeded. */
export function sharingPageFailure(answer: ShareAnswer | null): SharingPageFailure | null {
  if (answer === null) return "offline";
  if (isSuccess(answer)) return null;
  if (answer.status === 404 || answer.status === 410) return "notFound";
  if (answer.status === 409 && answerError(answer) === "code_exhausted") return "notFound";
  if (answer.status === 429) return "throttled";
  return "failed";
}
