// A feedback layer for runner tests that keeps the toasts it was asked to show.
import type { RunnerFeedback, Toast } from "../ports";

export class RecordingFeedback implements RunnerFeedback {
  readonly shown: Toast[] = [];
  show(toast: Toast): string {
    this.shown.push(toast);
    return `toast-${this.shown.length}`;
  }
  dismiss(): void {}
  dismissGroup(): void {}
}
