import { describe, expect, it } from "vitest";
import { MARK, redactError, redactText, requestIdOf } from "./redact";

describe("redaction", () => {
  it.each([
    [`cannot show "Pay rent" in /home/ana/lists.json`, `cannot show ${MARK} in ${MARK}`],
    ["copy C:\\Users\\ana\\x.db and c:/tmp/y failed", `copy ${MARK} and ${MARK} failed`],
    ["‘Call mum’ «hi» “x” `y`", `${MARK} ${MARK} ${MARK} ${MARK}`],
    ["see https://example.com/a?b=1 or mailto:a@b.co)", `see ${MARK} or ${MARK})`],
    ["ana.m@example.org wrote", `${MARK} wrote`],
    ["Bearer abc.def and token=xyz, PIN: 1234, secret:s3", `${MARK} and ${MARK} ${MARK} ${MARK}`],
    ["refused eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2ln-_x at login", `refused ${MARK} at login`],
  ])("%s", (input, output) => {
    expect(redactText(input)).toBe(output);
  });

  it("keeps the wording of a read of a property of null, with the quoted name marked", () => {
    expect(redactError(new TypeError("Cannot read properties of null (reading 'title')")).message).toBe(`Cannot read properties of null (reading ${MARK})`);
  });

  it("keeps only known names and messages; a stack keeps its positions only", () => {
    const error = Object.assign(new Error("boom at /secret/path"), { name: "TaskTitleError", stack: "Error: boom\n    at show (nimbra-app://localhost/assets/index.js:12:34)\n    at <anonymous>\nnot a frame" });
    expect(redactError(error)).toEqual({ name: "Error", message: MARK, stack: `at ${MARK}:12:34\nat ${MARK}` });
    expect(redactError(new TypeError("Failed to fetch")).message).toBe("Failed to fetch");
    expect(redactError("a bare string").message).toBe(MARK);
  });

  it("finds a request id in the details, the body or the body's details", () => {
    const id = "01HZX3K8Q9R2S4T6V8W0Y1Z2A3";
    expect(requestIdOf({ requestId: id })).toBe(id);
    expect(requestIdOf({ body: { details: { requestId: id } } })).toBe(id);
    expect(requestIdOf({ requestId: "8" + id.slice(1) })).toBeNull();
  });
});
