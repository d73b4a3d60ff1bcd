// The Scoop buckets page's lists and its one busy bucket. Reloads can overlap (a detection that
// ends late, an add that ends): only the newest reload's answer is applied, and a bucket stays
// busy until the reload after its operation has landed, so its row never shows the old state.
import { scoopBuckets, scoopKnownBuckets } from '$lib/bridge';
import type { OperationRequest } from '$lib/bridge';
import { confirmation } from '$lib/stores/confirm.svelte';
import { managers } from '$lib/stores/managers.svelte';
import { queue, type EnqueueArgs } from '$lib/stores/queue.svelte';
import { bucketPaneText, bucketRows, filterRows, type BucketFilter } from './buckets';

export interface BucketDeps {
	listAdded: () => Promise<string[]>;
	listKnown: () => Promise<string[]>;
	enqueue: (args: EnqueueArgs) => Promise<boolean>;
	confirm: (options: { title: string; message: string; confirmLabel: string; danger: boolean }) => Promise<boolean>;
	/** Whether the last detection found Scoop. */
	scoopAvailable: () => boolean;
}

const bridgeDeps: BucketDeps = {
	listAdded: scoopBuckets,
	listKnown: scoopKnownBuckets,
	enqueue: (args) => queue.enqueue(args),
	confirm: (options) => confirmation.confirmed(options),
	scoopAvailable: () => managers.statuses.some((status) => status.source === 'scoop' && status.available)
};

export class BucketList {
	#deps: BucketDeps;
	added = $state<string[] | null>(null);
	known = $state<string[]>([]);
	busy = $state<string | null>(null);
	managersKnown = $state(false);
	filter = $state<BucketFilter>('all');

	rows = $derived(bucketRows(this.added ?? [], this.known));
	addedRows = $derived(filterRows(this.rows, 'added'));
	availableRows = $derived(filterRows(this.rows, 'available'));
	shown = $derived(filterRows(this.rows, this.filter));
	paneText = $derived(
		bucketPaneText(
			{
				managersKnown: this.managersKnown,
				scoopAvailable: this.scoopAvailable,
				added: this.added,
				known: this.known,
				filter: this.filter
			},
			this.shown.length
		)
	);

	#generation = 0;
	#latest: Promise<void> = Promise.resolve();

	constructor(deps: BucketDeps = bridgeDeps) {
		this.#deps = deps;
	}

	/** Read afresh each time, so whoever reads it follows the detection. */
	get scoopAvailable(): boolean {
		return this.#deps.scoopAvailable();
	}

	/** Loads both lists; resolves once the newest reload (this one or a later one) has landed. */
	reload(): Promise<void> {
		const generation = ++this.#generation;
		const run = (async () => {
			let added: string[];
			let known: string[] | null = null;
			try {
				[added, known] = await Promise.all([this.#deps.listAdded(), this.#deps.listKnown()]);
			} catch (error) {
				console.warn('bucket listing failed', error);
				added = [];
			}
			if (generation !== this.#generation) return;
			this.added = added;
			if (known !== null) this.known = known;
		})();
		this.#latest = run;
		return this.#settled(run);
	}

	async #settled(run: Promise<void>): Promise<void> {
		await run;
		while (run !== this.#latest) {
			run = this.#latest;
			await run;
		}
	}

	async #runOperation(name: string, title: string, request: OperationRequest) {
		this.busy = name;
		try {
			await this.#deps.enqueue({ title, request });
		} catch (error) {
			console.warn('bucket operation failed', error);
		}
		try {
			await this.reload();
		} finally {
			if (this.busy === name) this.busy = null;
		}
	}

	async addBucket(name: string) {
		if (this.busy !== null) return;
		await this.#runOperation(name, `Add Scoop bucket: ${name}`, { kind: 'add-bucket', bucket: name });
	}

	async removeBucket(name: string) {
		if (this.busy !== null) return;
		const ok = await this.#deps.confirm({
			title: `Remove the "${name}" bucket?`,
			message: `Apps you already installed from "${name}" stay, but Scoop won't offer updates for them until you add it back.`,
			confirmLabel: 'Remove bucket',
			danger: true
		});
		if (!ok || this.busy !== null) return;
		await this.#runOperation(name, `Remove Scoop bucket: ${name}`, { kind: 'remove-bucket', bucket: name });
	}
}
