// Everything that changes the machine runs through this queue, one operation at a time for the
// whole window.
import { appliedCheck, notify, onOpLog, sendOperation } from '$lib/bridge';
import { failureText } from '$lib/model/failure';
import type { ActionKind, OpLogLine, OperationRequest, Source } from '$lib/bridge';
import { activity } from '$lib/stores/activity.svelte';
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

const NOTIFY_AFTER_MS = 15_000;

const REMOVED_TITLE = 'Marl operation';

interface Entry {
	id: string;
	args: EnqueueArgs;
	settle: (ok: boolean) => void;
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

class Queue {
	#cards = $state<Operation[]>([]);
	#pending = $state(0);
	#waiting: Entry[] = [];
	#runnerActive = false;
	#idleWaiters: (() => void)[] = [];
	#subscription: Promise<void> | null = null;

	/** The cards, in the order queued. */
	get operations(): readonly Operation[] {
		return this.#cards;
	}

	/** Operations running or waiting, whether or not their cards are still shown. */
	get pending(): number {
		return this.#pending;
	}

	/** Queues an operation; answers, once it has ended, whether it succeeded. */
	async enqueue(args: EnqueueArgs): Promise<boolean> {
		await this.#attachLog();
		// Operation ids are unique for the page's life.
		const id = newId();
		this.#cards.push({ id, title: args.title, request: args.request, meta: args.meta, state: 'queued', lines: [] });
		const outcome = new Promise<boolean>((settle) => this.#waiting.push({ id, args, settle }));
		this.#pending += 1;
		void this.#run();
		return outcome;
	}

	/** Resolves once no operation runs or waits (at once when none does). */
	whenIdle(): Promise<void> {
		if (this.#pending === 0) return Promise.resolve();
		return new Promise((done) => this.#idleWaiters.push(done));
	}

	/** Queues a finished card's work again as a new operation; answers its outcome (false when refused). */
	retry(id: string): Promise<boolean> {
		const card = this.#card(id);
		if (!card || (card.state !== 'done' && card.state !== 'error')) return Promise.resolve(false);
		const { title, request, meta } = card;
		this.#drop(id);
		return this.enqueue({ title, request, meta }).catch((error) => {
			console.error('retry failed', error);
			return false;
		});
	}

	/** The card's dismiss button: the work itself still runs in its turn. */
	remove(id: string) {
		this.#drop(id);
	}

	clearFinished() {
		for (const op of this.#cards.filter((o) => o.state === 'done' || o.state === 'error')) this.#drop(op.id);
	}

	#card(id: string): Operation | undefined {
		return this.#cards.find((op) => op.id === id);
	}

	#drop(id: string) {
		const index = this.#cards.findIndex((op) => op.id === id);
		if (index >= 0) this.#cards.splice(index, 1);
	}

	#appendLine(event: OpLogLine) {
		const card = this.#card(event.opId);
		if (!card) return;
		if (event.frame) {
			card.frame = event.line;
			return;
		}
		card.lines.push(event.line);
		card.frame = undefined;
	}

	/** Attaches the one "op-log" handler; a failed attempt is forgotten so the next call tries again. */
	#attachLog(): Promise<void> {
		if (!this.#subscription) {
			const attempt = onOpLog((event) => this.#appendLine(event)).then(() => undefined);
			this.#subscription = attempt;
			attempt.catch(() => {
				if (this.#subscription === attempt) this.#subscription = null;
			});
		}
		return this.#subscription;
	}

	async #run() {
		if (this.#runnerActive) return;
		this.#runnerActive = true;
		try {
			while (this.#waiting.length > 0) {
				const entry = this.#waiting.shift()!;
				let ok = false;
				try {
					ok = await this.#runEntry(entry);
				} catch (error) {
					console.error('operation bookkeeping failed', error);
				} finally {
					this.#pending -= 1;
					entry.settle(ok);
					if (ok) this.#scheduleRemoval(entry.id);
				}
			}
		} finally {
			this.#runnerActive = false;
			if (this.#pending === 0) {
				const waiters = this.#idleWaiters;
				this.#idleWaiters = [];
				for (const done of waiters) done();
			}
		}
	}

	async #runEntry(entry: Entry): Promise<boolean> {
		const started = Date.now();
		const running = this.#card(entry.id);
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
			const card = this.#card(entry.id);
			if (card) {
				card.code = code;
				card.state = ok ? 'done' : 'error';
				if (ok && code !== 0) card.lines.push(`(exit code ${code}, but the change was applied)`);
			}
		} catch (failure) {
			ok = false;
			const card = this.#card(entry.id);
			if (card) {
				card.state = 'error';
				card.lines.push(failureText(failure));
			}
		}

		if (entry.args.meta) {
			try {
				const { action, name, source } = entry.args.meta;
				activity.log(action, name, source, ok);
			} catch (error) {
				console.error('activity log failed', error);
			}
		}
		this.#notifyIfLong(entry.id, ok, Date.now() - started);
		return ok;
	}

	#notifyIfLong(id: string, ok: boolean, elapsed: number) {
		try {
			if (elapsed < NOTIFY_AFTER_MS || !settings.notifyOperations || !pageHidden()) return;
			const title = this.#card(id)?.title ?? REMOVED_TITLE;
			notify(ok ? 'Operation complete' : 'Operation failed', ok ? `${title} finished.` : `${title} failed.`).catch(
				() => undefined
			);
		} catch {
			// A notification is a courtesy; it never holds up the queue.
		}
	}

	#scheduleRemoval(id: string) {
		setTimeout(() => {
			if (this.#card(id)?.state === 'done') this.#drop(id);
		}, TOAST_LIFETIME_MS);
	}
}

export const queue = new Queue();
