// The sources' maintenance runs (winget's source update, Scoop's own update and clean-up), each
// queued as an operation like any other change to the machine.
import { enqueue, type EnqueueArgs } from '$lib/stores/queue.svelte';

export type Maintenance = 'winget-src' | 'scoop-up' | 'scoop-clean';

const RUNS: Record<Maintenance, EnqueueArgs> = {
	'winget-src': { title: 'Update winget sources', request: { kind: 'winget-sources' } },
	'scoop-up': { title: 'Update Scoop', request: { kind: 'scoop-update' } },
	'scoop-clean': { title: 'Clean up Scoop', request: { kind: 'scoop-cleanup' } }
};

/** Settles when the operation has run. */
export async function runMaintenance(key: Maintenance): Promise<void> {
	await enqueue(RUNS[key]);
}
