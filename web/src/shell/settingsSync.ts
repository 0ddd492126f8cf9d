// The page's copy of the settings and its saves. Saves go out one at a time, in the order the
// page made them: a save that also registers the sign-in task may take long, and a later
// choice sent beside it could be stored first and then overwritten by it. Changes made while
// a save is out wait and go together in the next one. The page shows the last stored record
// with every change not yet answered laid over it, and a reload answered after a newer save
// (a stale read) is dropped.
import type { Settings } from '../lib/types';

export class SettingsSync {
  private stored: Settings | null = null;
  private sending: Partial<Settings> = {};
  private queued: Partial<Settings> = {};
  private saving = false;
  private answered = 0; // saves answered so far

  constructor(
    private readonly save: (value: Settings) => Promise<Settings>,
    private readonly load: () => Promise<Settings>,
    private readonly show: (value: Settings) => void,
  ) {}

  /** What the page shows: the stored record and the changes not yet answered. */
  view(): Settings | null {
    return this.stored && { ...this.stored, ...this.sending, ...this.queued };
  }

  /** Reads the stored record (at start and whenever the settings changed anywhere). */
  reload(): Promise<void> {
    const asked = this.answered;
    return this.load().then(
      (value) => {
        if (asked !== this.answered && this.stored) return;
        this.stored = value;
        this.refresh();
      },
      () => {},
    );
  }

  update(partial: Partial<Settings>) {
    if (!this.stored) return;
    this.queued = { ...this.queued, ...partial };
    this.refresh();
    if (!this.saving) this.flush();
  }

  private flush() {
    if (!this.stored) return;
    this.sending = this.queued;
    this.queued = {};
    this.saving = true;
    const done = (value: Settings | null) => {
      this.answered += 1;
      if (value) this.stored = value;
      this.sending = {};
      this.saving = false;
      if (Object.keys(this.queued).length > 0) this.flush();
      this.refresh();
    };
    this.save({ ...this.stored, ...this.sending }).then(done, () => done(null));
  }

  private refresh() {
    const value = this.view();
    if (value) this.show(value);
  }
}
