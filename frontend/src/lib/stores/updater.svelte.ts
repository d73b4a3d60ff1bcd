// The program's own updates, over the shell's updater: when to check, what was found, and the
// install that restarts the program once no operation needs it to keep running.
import { notify, processRestart, updaterCheck, updaterDownloadAndInstall } from '$lib/bridge';
import type { Update } from '$lib/bridge';
import { failureText } from '$lib/model/failure';
import { queue } from '$lib/stores/queue.svelte';
import { toasts } from '$lib/stores/toasts.svelte';
import { settings } from '$lib/stores/settings.svelte';

export type UpdaterPhase = 'idle' | 'checking' | 'available' | 'uptodate' | 'downloading' | 'error';

export const CHECK_INTERVAL_MS = 10_800_000;
/** Shown while an install waits for the running and queued operations to end. */
export const UPDATER_WAITING_TEXT = 'The update will install once the running operations finish…';

class Updater {
	#phase = $state<UpdaterPhase>('idle');
	#error = $state<string | null>(null);
	#waiting = $state(false);
	#pending = $state.raw<Update | null>(null);
	// Counts the checks that set "checking", so an answer only lands on its own check.
	#checks = 0;
	#timerStarted = false;

	get phase(): UpdaterPhase {
		return this.#phase;
	}

	/** The version the last check that found an update offered. */
	get version(): string | null {
		return this.#pending?.version ?? null;
	}

	/** The text of the last failed check or install. */
	get error(): string | null {
		return this.#error;
	}

	/** An install was asked for and waits for the operation queue to be empty. */
	get waiting(): boolean {
		return this.#waiting;
	}

	/** A check found a version to install. */
	get offered(): boolean {
		return this.#phase === 'available' && !!this.#pending?.version;
	}

	/** Asks the updater for a newer version; a silent check changes nothing unless one is found. */
	async check(silent = false): Promise<void> {
		if (this.#busy()) return;
		const check = silent ? this.#checks : ++this.#checks;
		if (!silent) {
			this.#phase = 'checking';
			this.#error = null;
		}
		// A check's answer counts only while nothing else took the updater over meanwhile: a silent
		// one while no check or install runs, a manual one while it is still the check that runs.
		const current = () => (silent ? !this.#busy() : this.#phase === 'checking' && this.#checks === check);
		let update: Update | null;
		try {
			update = await updaterCheck();
		} catch (failure) {
			if (silent || !current()) return;
			this.#error = failureText(failure);
			this.#phase = 'error';
			return;
		}
		if (!current()) return;
		if (update) {
			this.#pending = update;
			this.#phase = 'available';
			this.#error = null;
			if (silent) {
				notify('Update available', `Marl ${update.version} is ready to install.`).catch(() => {});
			}
		} else if (!silent) {
			this.#pending = null;
			this.#phase = 'uptodate';
		}
	}

	/** Installs the update the last check offered and restarts; refused while one is installing. */
	async install(): Promise<void> {
		const update = this.#pending;
		if (!update || this.#phase === 'downloading') return;
		this.#phase = 'downloading';
		this.#error = null;
		try {
			await this.#untilQueueIdle();
			await updaterDownloadAndInstall(update);
			await this.#untilQueueIdle();
			await processRestart();
		} catch (failure) {
			this.#error = failureText(failure);
			this.#phase = 'error';
		}
	}

	/** Checks silently now and every three hours while `autoCheckUpdates` is on; once per page life. */
	startTimer() {
		if (this.#timerStarted) return;
		this.#timerStarted = true;
		const tick = () => {
			if (settings.autoCheckUpdates) void this.check(true);
		};
		tick();
		setInterval(tick, CHECK_INTERVAL_MS);
	}

	#busy(): boolean {
		return this.#phase === 'checking' || this.#phase === 'downloading';
	}

	// A restart would end a running installer, so the update waits for the queue to empty, and says so.
	async #untilQueueIdle() {
		if (queue.pending === 0) return;
		this.#waiting = true;
		toasts.show(UPDATER_WAITING_TEXT, 'warn');
		try {
			while (queue.pending > 0) await queue.whenIdle();
		} finally {
			this.#waiting = false;
		}
	}
}

export const updater = new Updater();
