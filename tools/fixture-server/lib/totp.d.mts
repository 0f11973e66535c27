export function base32(bytes: Uint8Array): string;
export function fromBase32(text: string): Uint8Array;
export function totpCode(secretBase32: string, counter: number): string;
export function totpValid(secretBase32: string, code: string, nowMs?: number): boolean;
