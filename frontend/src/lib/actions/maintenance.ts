// The sources' maintenance runs (winget's source update, Scoop's own update and clean-up), each
// queued as an operation like any other change to the machine.
import type { MaintenanceKind } from '$lib/bridge';
import { queue } from '$lib/stores/queue.svelte';

const TITLES: Record<MaintenanceKind, string> = {
	'winget-sources': 'Update winget sources',
	'scoop-update': 'Update Scoop',
	'scoop-cleanup': 'Clean up Scoop'
};

/** Settles when the operation has run. */
export async function runMaintenance(kind: MaintenanceKind): Promise<void> {
	await queue.enqueue({ title: TITLES[kind], request: { kind } });
}
