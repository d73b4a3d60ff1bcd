// The one flow through which every install, update and uninstall starts, and its companions.
import { openUrl, pickInstaller, scoopNeededBucket } from '$lib/bridge';
import type { ActionKind, Source } from '$lib/bridge';
import { confirmation } from '$lib/stores/confirm.svelte';
import { queue, type EnqueueArgs } from '$lib/stores/queue.svelte';
import { toasts } from '$lib/stores/toasts.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { actionLabels } from '$lib/model/labels';
import { batchSummary, type BatchVerb } from '$lib/model/batch-summary';

/** Where an action's own operation is: waiting its turn in the queue, or running. */
export type ActionPhase = 'queued' | 'running';
type PhaseHandler = (phase: ActionPhase) => void;

/** Queues the operation, telling `onPhase` that it waits and, in its turn, that it runs. */
function enqueueTracked(args: EnqueueArgs, onPhase: PhaseHandler | undefined): Promise<boolean> {
	onPhase?.('queued');
	return queue.enqueue({ ...args, onStart: () => onPhase?.('running') });
}

const CHOCO_WARNING = {
	title: 'Chocolatey may need administrator rights',
	message:
		'Chocolatey installs to a system folder and usually needs admin. If it fails, restart Marl as administrator (right-click Marl → Run as administrator), then try again.',
	confirmLabel: 'Continue',
	rememberLabel: "Don't remind me again"
};

/**
 * Why an installer path from the catalog is refused, or null when it may be offered to the user:
 * a file on another machine or a web address is never run from here.
 */
export function refusedInstallerPath(path: string): string | null {
	if (/^[\\/]{2}/.test(path) || path.includes('://')) {
		return `Marl won't run an installer from a network share or a web address: ${path}`;
	}
	return null;
}

async function addBucketFirst(bucket: string, name: string, onPhase: PhaseHandler | undefined): Promise<boolean> {
	const ok = await confirmation.confirmed({
		title: `Add the "${bucket}" scoop bucket?`,
		message: `${name} is in scoop's "${bucket}" bucket, which isn't added yet. Marl can add it, then install.`,
		confirmLabel: 'Add bucket & install'
	});
	if (!ok) return false;
	return enqueueTracked({ title: `Add scoop bucket ${bucket}`, request: { kind: 'add-bucket', bucket } }, onPhase);
}

async function installLocal(id: string, name: string, onPhase: PhaseHandler | undefined): Promise<boolean> {
	let path = id.trim();
	if (path) {
		// The path came with the app's data, not from the user's own pick: ask before running it.
		const refused = refusedInstallerPath(path);
		if (refused) {
			toasts.show(refused, 'error');
			return false;
		}
		const ok = await confirmation.confirmed({ title: `Run ${path}?`, confirmLabel: 'Run' });
		if (!ok) return false;
	} else {
		const picked = await pickInstaller();
		if (!picked) return false;
		path = picked;
	}
	return enqueueTracked(
		{
			title: `Install ${name}`,
			request: { kind: 'install', source: 'local', id: path },
			meta: { action: 'install', name, source: 'local' }
		},
		onPhase
	);
}

/**
 * Starts an install, update or uninstall through the queue, after the questions it needs; answers
 * whether the operation ended well. For the local source the id is the installer's path, or empty
 * to let the user pick one. `onPhase` hears when each operation it queues waits and when it runs.
 */
export async function runAction(
	kind: ActionKind,
	source: Source,
	id: string,
	name: string = id,
	onPhase?: PhaseHandler
): Promise<boolean> {
	try {
		if (source === 'choco' && settings.warnChocoAdmin) {
			const answer = await confirmation.ask(CHOCO_WARNING);
			if (!answer.ok) return false;
			if (answer.remember) settings.set('warnChocoAdmin', false);
		}
		if (source === 'scoop' && kind === 'install') {
			let bucket: string | null = null;
			try {
				bucket = await scoopNeededBucket(id);
			} catch (error) {
				// The install itself then shows what is wrong.
				console.warn('scoop bucket check failed', error);
			}
			if (bucket && !(await addBucketFirst(bucket, name, onPhase))) return false;
		}
		if (source === 'local') return kind === 'install' ? await installLocal(id, name, onPhase) : false;

		return await enqueueTracked(
			{ title: `${actionLabels[kind]} ${name}`, request: { kind, source, id }, meta: { action: kind, name, source } },
			onPhase
		);
	} catch (error) {
		console.error('action failed', error);
		return false;
	}
}

/** Shows the one toast that sums up a batch. */
export function summarizeBatch(tried: number, succeeded: number, verb: BatchVerb) {
	const { message, kind } = batchSummary(tried, succeeded, verb);
	toasts.show(message, kind);
}

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** Opens a web, mail or telephone link in the user's default programs; anything else is ignored. */
export function openLink(address: string) {
	const text = address.trim();
	let url: URL;
	try {
		url = new URL(text);
	} catch {
		console.warn('open link refused', address);
		return;
	}
	if (!OPENABLE.has(url.protocol)) {
		console.warn('open link refused', address);
		return;
	}
	openUrl(text).catch((error) => console.warn('open link failed', error));
}
