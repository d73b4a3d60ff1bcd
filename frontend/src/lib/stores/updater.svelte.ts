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

export const updaterPhase = $state<{ current: UpdaterPhase }>({ current: 'idle' });
/** The version the last check that found an update offered. */
export const updaterVersion = $state<{ current: string | null }>({ current: null });
/** The text of the last failed check or install. */
export const updaterError = $state<{ current: string | null }>({ current: null });
/** An install was asked for and waits for the operation queue to be empty. */
export const updaterWaiting = $state({ current: false });

let pendingUpdate: Update | null = null;
// Counts the checks that set "checking", so an answer only lands on its own check.
let checks = 0;

const busy = () => updaterPhase.current === 'checking' || updaterPhase.current === 'downloading';

/** Asks the updater for a newer version; a silent check changes nothing unless one is found. */
export async function checkSelfUpdate(silent = false): Promise<void> {
	if (busy()) return;
	const check = silent ? checks : ++checks;
	if (!silent) {
		updaterPhase.current = 'checking';
		updaterError.current = null;
	}
	// A check's answer counts only while nothing else took the updater over meanwhile: a silent
	// one while no check or install runs, a manual one while it is still the check that runs.
	const current = () => (silent ? !busy() : updaterPhase.current === 'checking' && checks === check);
	let update: Update | null;
	try {
		update = await updaterCheck();
	} catch (failure) {
		if (silent || !current()) return;
		updaterError.current = failureText(failure);
		updaterPhase.current = 'error';
		return;
	}
	if (!current()) return;
	if (update) {
		pendingUpdate = update;
		updaterVersion.current = update.version;
		updaterPhase.current = 'available';
		updaterError.current = null;
		if (silent) {
			notify('Update available', `Marl ${update.version} is ready to install.`).catch(() => {});
		}
	} else if (!silent) {
		pendingUpdate = null;
		updaterVersion.current = null;
		updaterPhase.current = 'uptodate';
	}
}

// A restart would end a running installer, so the update waits for the queue to empty, and says so.
async function untilQueueIdle() {
	if (queue.pending === 0) return;
	updaterWaiting.current = true;
	toasts.show(UPDATER_WAITING_TEXT, 'warn');
	try {
		while (queue.pending > 0) await queue.whenIdle();
	} finally {
		updaterWaiting.current = false;
	}
}

/** Installs the update the last check offered and restarts; refused while one is installing. */
export async function installSelfUpdate(): Promise<void> {
	const update = pendingUpdate;
	if (!update || updaterPhase.current === 'downloading') return;
	updaterPhase.current = 'downloading';
	updaterError.current = null;
	try {
		await untilQueueIdle();
		await updaterDownloadAndInstall(update);
		await untilQueueIdle();
		await processRestart();
	} catch (failure) {
		updaterError.current = failureText(failure);
		updaterPhase.current = 'error';
	}
}

let timerStarted = false;

/** Checks silently now and every three hours while `autoCheckUpdates` is on; once per page life. */
export function startSelfUpdateTimer() {
	if (timerStarted) return;
	timerStarted = true;
	const tick = () => {
		if (settings.autoCheckUpdates) void checkSelfUpdate(true);
	};
	tick();
	setInterval(tick, CHECK_INTERVAL_MS);
}
