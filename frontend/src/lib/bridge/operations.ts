// What a queued operation runs, as plain data, and the one function that sends it: a card's
// request says exactly what runs, and running it again (a retry) sends the same request.
import {
	addScoopBucket,
	bootstrapManager,
	install,
	listInstalled,
	listUpdates,
	removeScoopBucket,
	scoopCleanup,
	scoopUpdate,
	uninstall,
	update,
	wingetUpdateSources
} from './commands';
import type { ExitCode, Source } from './types';

/** What the user can do to one package. */
export type ActionKind = 'install' | 'update' | 'uninstall';

/** A source's own upkeep: winget's source update, Scoop's own update and its clean-up. */
export type MaintenanceKind = 'winget-sources' | 'scoop-update' | 'scoop-cleanup';

export type OperationRequest =
	/** For `local`, `id` is the installer file's full path. */
	| { kind: ActionKind; source: Source; id: string }
	| { kind: 'add-bucket' | 'remove-bucket'; bucket: string }
	| { kind: 'bootstrap'; source: Source }
	| { kind: MaintenanceKind };

/** Runs the request's one command with `opId` as its operation id; answers the exit code. */
export function sendOperation(request: OperationRequest, opId: string): Promise<ExitCode> {
	switch (request.kind) {
		case 'install':
			return install(request.source, request.id, opId);
		case 'update':
			return update(request.source, request.id, opId);
		case 'uninstall':
			return uninstall(request.source, request.id, opId);
		case 'add-bucket':
			return addScoopBucket(request.bucket, opId);
		case 'remove-bucket':
			return removeScoopBucket(request.bucket, opId);
		case 'bootstrap':
			return bootstrapManager(request.source, opId);
		case 'winget-sources':
			return wingetUpdateSources(opId);
		case 'scoop-update':
			return scoopUpdate(opId);
		case 'scoop-cleanup':
			return scoopCleanup(opId);
	}
}

/**
 * The check, asked only after a non-zero exit code, whether the change is in place anyway: it shows
 * in that one source's lists. Undefined where no list can tell (an installer file, a set-up, a
 * source's maintenance).
 */
export function appliedCheck(request: OperationRequest): (() => Promise<boolean>) | undefined {
	if (request.kind !== 'install' && request.kind !== 'update' && request.kind !== 'uninstall') return undefined;
	const { kind, source } = request;
	if (source === 'local') return undefined;
	const wanted = request.id.toLowerCase();
	const has = (list: { id: string }[]) => list.some((pkg) => pkg.id.toLowerCase() === wanted);
	switch (kind) {
		case 'install':
			return async () => has(await listInstalled([source]));
		case 'uninstall':
			return async () => !has(await listInstalled([source]));
		case 'update':
			return async () => !has(await listUpdates([source]));
	}
}
