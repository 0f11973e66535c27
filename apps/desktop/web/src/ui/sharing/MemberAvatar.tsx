// A member's avatar: their initials on the colour slot that stays theirs on every device.
import { memberColour, memberInitials } from "../../sharing/members";

export function MemberAvatar(props: { userId: string; name: string }) {
  return (
    <span class="avatar" data-colour={memberColour(props.userId)} aria-hidden="true">
      {memberInitials(props.name)}
    </span>
  );
}
