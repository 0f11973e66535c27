// Binding This device to a server: what happens to the tasks, and that a sign-in comes first when the server
// needs one. Any failure or a cancelled sign-in shows the generic error and keeps the dialog open.
import { ConfirmDialog } from "../layers/ConfirmDialog";

export interface BindDialogProps {
  /** The server's display name. */
  name: string;
  /** The server asks for a sign-in first (no tokens stored for it). */
  needsSignIn: boolean;
  /** The act (runBindFlow); it relaunches the program when done. */
  run(): Promise<void>;
  onClose(): void;
}

export function BindDialog(props: BindDialogProps) {
  return (
    <ConfirmDialog
      titleKey="src.bind.title"
      titleParams={{ name: props.name }}
      descriptionKey="src.bind.desc"
      descriptionParams={{ name: props.name }}
      consequences={props.needsSignIn ? [{ key: "src.bind.signIn", params: { name: props.name }, kept: true }] : []}
      confirmKey="src.bind.btn"
      onConfirm={async () => {
        await props.run();
        return true;
      }}
      onClose={() => props.onClose()}
    />
  );
}
