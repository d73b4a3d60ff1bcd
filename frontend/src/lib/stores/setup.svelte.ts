// Manager set-ups started from the first-run screen or from Settings. The set of sources whose
// set-up is queued or running is shared by both screens, so a row reads "Working…" for exactly
// the set-ups still in the queue: the same one is never queued twice, and one ending never
// clears another's state.
import type { Source } from '$lib/bridge';
import { queue } from './queue.svelte';
import { managers } from '$lib/stores/managers.svelte';

class ManagerSetups {
	#pending = $state<Source[]>([]);

	/** Whether this source's set-up is queued or running. */
	busy(source: Source): boolean {
		return this.#pending.includes(source);
	}

	get pending(): readonly Source[] {
		return this.#pending;
	}

	/** Queues "Set up {label}" unless one for the source is already waiting; answers once it ended. */
	async start(source: Source, label: string): Promise<void> {
		if (this.#pending.includes(source)) return;
		this.#pending.push(source);
		try {
			await queue.enqueue({ title: `Set up ${label}`, request: { kind: 'bootstrap', source } });
		} catch (error) {
			console.warn('manager set-up failed', error);
		} finally {
			const index = this.#pending.indexOf(source);
			if (index >= 0) this.#pending.splice(index, 1);
		}
		await managers.load(true);
	}
}

export const managerSetups = new ManagerSetups();

/** The managers both screens list, in their order. */
export const managerRows: readonly { source: Exclude<Source, 'local'>; label: string; description: string }[] = [
	{ source: 'winget', label: 'winget', description: "Windows Package Manager - Microsoft's built-in catalog" },
	{ source: 'scoop', label: 'Scoop', description: 'Portable apps and developer tools' },
	{ source: 'choco', label: 'Chocolatey', description: 'Chocolatey - large community catalog' },
	{ source: 'msstore', label: 'Microsoft Store', description: 'Microsoft Store apps' }
];

export type ManagerState =
	| { kind: 'install'; available: boolean; detail: string | null }
	| { kind: 'label'; text: 'available' | 'not installed' };

/**
 * What a manager's row shows: "Install" when known and missing or needing set-up (for one that
 * works, with what the set-up would add), else a label.
 */
export function managerState(
	status: { available: boolean; needsSetup: boolean; detail?: string | null } | undefined
): ManagerState {
	if (status && (!status.available || status.needsSetup)) {
		return { kind: 'install', available: status.available, detail: status.available ? (status.detail ?? null) : null };
	}
	return { kind: 'label', text: status?.available ? 'available' : 'not installed' };
}
