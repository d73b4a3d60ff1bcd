// The Updates pane's lists and its two batch flows: one source at a time, and everything.
import type { CuratedFile, Package, Source } from '$lib/bridge';
import { packageKey } from '$lib/model/keys';

/** The distinct sources of the updates, in the order of their first appearance. */
export function updateSources(updates: readonly Package[]): Source[] {
	const sources: Source[] = [];
	for (const pkg of updates) if (!sources.includes(pkg.source)) sources.push(pkg.source);
	return sources;
}

/** Release-notes links under the package key of every catalog app and each of its alternates. */
export function releaseNotesMap(catalog: CuratedFile | null | undefined): Map<string, string> {
	const notes = new Map<string, string>();
	for (const category of catalog?.categories ?? []) {
		for (const app of category.apps) {
			if (!app.releaseNotes) continue;
			notes.set(packageKey(app.source, app.id), app.releaseNotes);
			for (const alternate of app.alternates ?? [])
				notes.set(packageKey(alternate.source, alternate.id), app.releaseNotes);
		}
	}
	return notes;
}

export const versionStep = (from: string | null | undefined, to: string | null | undefined) =>
	`${from || '?'} → ${to || '?'}`;

export interface BatchProgress {
	current: number;
	total: number;
	label: string;
}

export interface SourceBatchDeps {
	/** The actionable updates as they are at the moment of the call. */
	actionable: () => readonly Package[];
	update: (pkg: Package) => Promise<boolean>;
	refreshAll: () => Promise<unknown>;
	summarize: (tried: number, ok: number, verb: 'updated') => void;
	progress: (progress: BatchProgress | null) => void;
	running: (source: Source | null) => void;
}

/** Updates every actionable package of one source in turn, then refreshes and sums up. */
export async function updateSource(source: Source, deps: SourceBatchDeps): Promise<void> {
	const batch = deps.actionable().filter((pkg) => pkg.source === source);
	if (batch.length === 0) return;
	deps.running(source);
	let ok = 0;
	try {
		for (const [index, pkg] of batch.entries()) {
			deps.progress({ current: index + 1, total: batch.length, label: `Updating ${pkg.name}` });
			if (await deps.update(pkg)) ok += 1;
		}
	} finally {
		deps.progress(null);
		deps.running(null);
	}
	await deps.refreshAll();
	if (batch.length > 1) deps.summarize(batch.length, ok, 'updated');
}

export interface UpdateAllDeps extends SourceBatchDeps {
	selfOffered: () => boolean;
	/** Resolves once no operation runs or waits: the program's own update restarts it. */
	whenQueueIdle: () => Promise<void>;
	installSelf: () => Promise<unknown>;
}

/** Source by source in the order of the list as it was when asked, the program itself last. */
export async function updateEverything(deps: UpdateAllDeps): Promise<void> {
	for (const source of updateSources(deps.actionable())) await updateSource(source, deps);
	if (!deps.selfOffered()) return;
	await deps.whenQueueIdle();
	if (deps.selfOffered()) await deps.installSelf();
}
