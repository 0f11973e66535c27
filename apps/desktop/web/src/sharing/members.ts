// How a share's members are shown: their name, a colour slot that stays the same for a user on every device,
// and initials for the avatar.

export const MEMBER_COLOURS = ["red", "orange", "yellow", "lime", "green", "teal", "cyan", "blue", "indigo", "purple", "pink", "gray"] as const;
export type MemberColour = (typeof MEMBER_COLOURS)[number];

/** The sum of the user id's UTF-16 code units modulo the palette's size. */
export function memberColourSlot(userId: string): number {
  let sum = 0;
  for (let i = 0; i < userId.length; i++) sum += userId.charCodeAt(i);
  return sum % MEMBER_COLOURS.length;
}

export function memberColour(userId: string): MemberColour {
  return MEMBER_COLOURS[memberColourSlot(userId)]!;
}

/** The first character of each of the first two words, upper-cased ("ana  maria lopez" → "AM"). */
export function memberInitials(name: string): string {
  return name
    .split(" ")
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => String.fromCodePoint(word.codePointAt(0)!).toUpperCase())
    .join("");
}

export interface MemberLike {
  displayName: string | null;
  email: string | null;
  username: string;
}

/** The display name, else the e-mail, else the username. */
export function memberName(member: MemberLike): string {
  return member.displayName || member.email || member.username;
}
