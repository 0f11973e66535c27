// Answers shared by every area: a JSON error with a request id.
import { randomUUID } from "node:crypto";

export function requestId() {
  return `req-${randomUUID()}`;
}

export function jsonError(status, error, extra = {}) {
  return { status, body: { error, request_id: requestId(), ...extra } };
}
