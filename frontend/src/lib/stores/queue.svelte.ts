// Everything that changes the machine runs through this queue, one operation at a time for the
// whole window.
import { appliedCheck, notify, onOpLog, sendOperation } from '$lib/bridge';
import { failureText } from '$lib/model/failure';
import type { ActionKind, OpLogLine, OperationRequest, Source } from '$lib/bridge';
import { logActivity } from '$lib/stores/activity.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { newId } from '$lib/model/ids';
import { TOAST_LIFETIME_MS } from '$lib/stores/toasts.svelte';

export type OperationState = 'queued' | 'running' | 'done' | 'error';

/** One operation's card: what it runs, and how far it got. */
export interface Operation {
	id: string;
	title: string;
	request: OperationRequest;
	meta?: OperationMeta;
	state: OperationState;
	/** The output as a console would have received it; "Copy" takes these. */
	lines: string[];
	/** The current frame of a line still being redrawn, shown after the lines until it ends. */
	frame?: string;
	code?: number;
}

/** What the activity log records when an operation ends. */
export interface OperationMeta {
	action: ActionKind;
	name: string;
	source?: Source;
}

export interface EnqueueArgs {
	title: string;
	/** Sent with the card's id as its `opId`. */
	request: OperationRequest;
	meta?: OperationMeta;
	/** Called as the operation leaves the queue and starts to run. */
	onStart?: () => void;
}

export const NOTIFY_AFTER_MS = 15_000;
/** Operation ids are unique for the page's life. */
export const newOperationId = newId;

const REMOVED_TITLE = 'Marl operation';

/** The cards, in the order queued. */
export const ops = $state<Operation[]>([]);

class QueueStatus {
	/** Operations running or waiting, whether or not their cards are still shown. */
	pending = $state(0);
}
export const queueStatus = new QueueStatus();

interface Entry {
	id: string;
	args: EnqueueArgs;
	settle: (ok: boolean) => void;
}

const waiting: Entry[] = [];
let runnerActive = false;
let idleWaiters: (() => void)[] = [];
let subscription: Promise<void> | null = null;

function cardOf(id: string): Operation | undefined {
	return ops.find((op) => op.id === id);
}

function dropCard(id: string) {
	const index = ops.findIndex((op) => op.id === id);
	if (index >= 0) ops.splice(index, 1);
}

function appendLine(event: OpLogLine) {
	const card = cardOf(event.opId);
	if (!card) return;
	if (event.frame) {
		card.frame = event.line;
		return;
	}
	card.lines.push(event.line);
	card.frame = undefined;
}

/** Attaches the one "op-log" handler; a failed attempt is forgotten so the next call tries again. */
function attachLog(): Promise<void> {
	if (!subscription) {
		const attempt = onOpLog(appendLine).then(() => undefined);
		subscription = attempt;
		attempt.catch(() => {
			if (subscription === attempt) subscription = null;
		});
	}
	return subscription;
}

/** Queues an operation; answers, once it has ended, whether it succeeded. */
export async function enqueue(args: EnqueueArgs): Promise<boolean> {
	await attachLog();
	const id = newOperationId();
	ops.push({ id, title: args.title, request: args.request, meta: args.meta, state: 'queued', lines: [] });
	const outcome = new Promise<boolean>((settle) => waiting.push({ id, args, settle }));
	queueStatus.pending += 1;
	void runQueue();
	return outcome;
}

async function runQueue() {
	if (runnerActive) return;
	runnerActive = true;
	try {
		while (waiting.length > 0) {
			const entry = waiting.shift()!;
			let ok = false;
			try {
				ok = await runEntry(entry);
			} catch (error) {
				console.error('operation bookkeeping failed', error);
			} finally {
				queueStatus.pending -= 1;
				entry.settle(ok);
				if (ok) scheduleRemoval(entry.id);
			}
		}
	} finally {
		runnerActive = false;
		if (queueStatus.pending === 0) {
			const waiters = idleWaiters;
			idleWaiters = [];
			for (const done of waiters) done();
		}
	}
}

async function runEntry(entry: Entry): Promise<boolean> {
	const started = Date.now();
	const running = cardOf(entry.id);
	if (running) running.state = 'running';
	try {
		entry.args.onStart?.();
	} catch (error) {
		console.error('operation start handler failed', error);
	}

	let ok = false;
	try {
		const code = await sendOperation(entry.args.request, entry.id);
		ok = code === 0;
		const check = ok ? undefined : appliedCheck(entry.args.request);
		if (check) ok = await verified(check);
		const card = cardOf(entry.id);
		if (card) {
			card.code = code;
			card.state = ok ? 'done' : 'error';
			if (ok && code !== 0) card.lines.push(`(exit code ${code}, but the change was applied)`);
		}
	} catch (failure) {
		ok = false;
		const card = cardOf(entry.id);
		if (card) {
			card.state = 'error';
			card.lines.push(failureText(failure));
		}
	}

	if (entry.args.meta) {
		try {
			const { action, name, source } = entry.args.meta;
			logActivity(action, name, source, ok);
		} catch (error) {
			console.error('activity log failed', error);
		}
	}
	notifyIfLong(entry.id, ok, Date.now() - started);
	return ok;
}

async function verified(verify: () => Promise<boolean>): Promise<boolean> {
	try {
		return (await verify()) === true;
	} catch {
		return false;
	}
}

function pageHidden(): boolean {
	return typeof document !== 'undefined' && document.visibilityState !== 'visible';
}

function notifyIfLong(id: string, ok: boolean, elapsed: number) {
	try {
		if (elapsed < NOTIFY_AFTER_MS || !settings.notifyOperations || !pageHidden()) return;
		const title = cardOf(id)?.title ?? REMOVED_TITLE;
		notify(ok ? 'Operation complete' : 'Operation failed', ok ? `${title} finished.` : `${title} failed.`).catch(
			() => undefined
		);
	} catch {
		// A notification is a courtesy; it never holds up the queue.
	}
}

function scheduleRemoval(id: string) {
	setTimeout(() => {
		if (cardOf(id)?.state === 'done') dropCard(id);
	}, TOAST_LIFETIME_MS);
}

/** Resolves once no operation runs or waits (at once when none does). */
export function whenQueueIdle(): Promise<void> {
	if (queueStatus.pending === 0) return Promise.resolve();
	return new Promise((done) => idleWaiters.push(done));
}

/** Queues a finished card's work again as a new operation; answers its outcome (false when refused). */
export function retryOperation(id: string): Promise<boolean> {
	const card = cardOf(id);
	if (!card || (card.state !== 'done' && card.state !== 'error')) return Promise.resolve(false);
	const { title, request, meta } = card;
	dropCard(id);
	return enqueue({ title, request, meta }).catch((error) => {
		console.error('retry failed', error);
		return false;
	});
}

/** The card's dismiss button: the work itself still runs in its turn. */
export function removeOperation(id: string) {
	dropCard(id);
}

export function clearFinished() {
	for (const op of ops.filter((o) => o.state === 'done' || o.state === 'error')) dropCard(op.id);
}
