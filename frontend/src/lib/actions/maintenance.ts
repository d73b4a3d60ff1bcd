// The sources' maintenance runs (winget's source update, Scoop's own update and clean-up), each
// queued as an operation like any other change to the machine.
import { scoopCleanup, scoopUpdate, wingetUpdateSources, type ExitCode } from '$lib/bridge';
import { enqueue } from '$lib/stores/queue.svelte';

export type Maintenance = 'winget-src' | 'scoop-up' | 'scoop-clean';

const RUNS: Record<Maintenance, { title: string; run: (opId: string) => Promise<ExitCode> }> = {
	'winget-src': { title: 'Update winget sources', run: wingetUpdateSources },
	'scoop-up': { title: 'Update Scoop', run: scoopUpdate },
	'scoop-clean': { title: 'Clean up Scoop', run: scoopCleanup }
};

/** Settles when the operation has run. */
export async function runMaintenance(key: Maintenance): Promise<void> {
	await enqueue(RUNS[key]);
}
