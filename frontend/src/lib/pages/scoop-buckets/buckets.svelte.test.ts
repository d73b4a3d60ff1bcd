import { describe, expect, it, vi } from 'vitest';
import { deferred } from '$lib/testing/deferred';
import { bucketPaneText, bucketRows, filterRows, type BucketView } from './buckets';
import { BucketList, type BucketDeps } from './buckets.svelte';
import type { OperationRequest } from '$lib/bridge';

describe('bucketRows', () => {
	it('lists each name once, main first, added before available, then by name', () => {
		const rows = bucketRows(['extras', 'zeta', 'main'], ['versions', 'extras', 'alpha', 'main', 'games']);
		expect(rows.map((r) => [r.name, r.added])).toEqual([
			['main', true],
			['extras', true],
			['zeta', true],
			['alpha', false],
			['games', false],
			['versions', false]
		]);
	});

	it('describes known names from the table, other added ones as "Added bucket", others not at all', () => {
		const rows = bucketRows(['mine'], ['extras', 'theirs', 'main']);
		expect(Object.fromEntries(rows.map((r) => [r.name, r.description]))).toEqual({
			main: 'Core command-line tools',
			mine: 'Added bucket',
			extras: 'GUI apps - Firefox, VLC, Discord, VS Code…',
			theirs: ''
		});
		// "main" stays first even when it is not added.
		expect(rows[0]).toMatchObject({ name: 'main', added: false });
		expect(bucketRows([], ['constructor'])[0].description).toBe('');
	});

	it('filters into the two sub-lists', () => {
		const rows = bucketRows(['main', 'extras'], ['games']);
		expect(filterRows(rows, 'added').map((r) => r.name)).toEqual(['main', 'extras']);
		expect(filterRows(rows, 'available').map((r) => r.name)).toEqual(['games']);
		expect(filterRows(rows, 'all')).toHaveLength(3);
	});
});

describe('bucketPaneText', () => {
	const view = (over: Partial<BucketView>): BucketView => ({
		managersKnown: true,
		scoopAvailable: true,
		added: ['main'],
		known: ['main', 'extras'],
		filter: 'all',
		...over
	});
	it.each([
		['detection not awaited', view({ managersKnown: false }), 0, 'Loading…'],
		['scoop missing', view({ scoopAvailable: false }), 0, "Scoop isn't installed, so it has no buckets to manage."],
		['lists not come', view({ added: null }), 0, 'Loading…'],
		['rows shown', view({}), 2, null],
		['all known added', view({ filter: 'available', known: ['main'] }), 0, 'Every known bucket is already added.'],
		['nothing added', view({ filter: 'added', added: [] }), 0, 'No buckets here.'],
		['both lists empty (all)', view({ added: [], known: [] }), 0, 'Scoop listed no buckets.'],
		['both lists empty (available)', view({ added: [], known: [], filter: 'available' }), 0, 'Scoop listed no buckets.']
	])('%s', (_name, v, shown, text) => {
		expect(bucketPaneText(v, shown)).toBe(text);
	});
});

function fakeDeps() {
	const addedCalls: ReturnType<typeof deferred<string[]>>[] = [];
	const knownCalls: ReturnType<typeof deferred<string[]>>[] = [];
	const ops: { title: string; end: (ok: boolean) => void; request: OperationRequest }[] = [];
	const deps: BucketDeps = {
		listAdded: () => {
			const d = deferred<string[]>();
			addedCalls.push(d);
			return d.promise;
		},
		listKnown: () => {
			const d = deferred<string[]>();
			knownCalls.push(d);
			return d.promise;
		},
		enqueue: (args) => new Promise((end) => ops.push({ title: args.title, request: args.request, end })),
		confirm: vi.fn(async () => true),
		scoopAvailable: () => true
	};
	return { deps, addedCalls, knownCalls, ops };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('BucketList', () => {
	it('applies only the newest reload, whatever order the answers come in', async () => {
		const f = fakeDeps();
		const list = new BucketList(f.deps);
		const first = list.reload();
		const second = list.reload();
		f.addedCalls[1].resolve(['main', 'extras']);
		f.knownCalls[1].resolve(['main', 'extras', 'games']);
		await second;
		f.addedCalls[0].resolve(['main']);
		f.knownCalls[0].resolve(['main']);
		await first;
		expect(list.added).toEqual(['main', 'extras']);
		expect(list.known).toEqual(['main', 'extras', 'games']);
	});

	it('empties the added list on a failed listing and keeps the known one', async () => {
		const f = fakeDeps();
		const list = new BucketList(f.deps);
		const one = list.reload();
		f.addedCalls[0].resolve(['main']);
		f.knownCalls[0].resolve(['main', 'extras']);
		await one;
		const two = list.reload();
		f.addedCalls[1].reject('scoop failed');
		f.knownCalls[1].resolve([]);
		await two;
		expect(list.added).toEqual([]);
		expect(list.known).toEqual(['main', 'extras']);
	});

	it('keeps a just-added bucket busy until the newest reload after it has landed', async () => {
		const f = fakeDeps();
		const list = new BucketList(f.deps);
		const start = list.reload();
		f.addedCalls[0].resolve(['main']);
		f.knownCalls[0].resolve(['main', 'extras']);
		await start;

		const adding = list.addBucket('extras');
		await tick();
		expect(f.ops[0].title).toBe('Add Scoop bucket: extras');
		expect(list.busy).toBe('extras');
		expect(f.ops[0].request).toEqual({ kind: 'add-bucket', bucket: 'extras' });
		f.ops[0].end(true);
		await tick();
		// The operation's reload is under way, and a newer one (a late detection) overtakes it.
		const late = list.reload();
		f.addedCalls[1].resolve(['main']); // stale: answered before the add landed
		f.knownCalls[1].resolve(['main', 'extras']);
		await tick();
		expect(list.busy).toBe('extras');
		expect(list.added).toEqual(['main']);
		f.addedCalls[2].resolve(['main', 'extras']);
		f.knownCalls[2].resolve(['main', 'extras']);
		await adding;
		await late;
		expect(list.added).toEqual(['main', 'extras']);
		expect(list.busy).toBeNull();
	});

	it('asks before removing, queues the removal when confirmed, and refuses a second operation meanwhile', async () => {
		const f = fakeDeps();
		const list = new BucketList(f.deps);
		const removing = list.removeBucket('extras');
		await tick();
		expect(f.deps.confirm).toHaveBeenCalledWith({
			title: 'Remove the "extras" bucket?',
			message:
				'Apps you already installed from "extras" stay, but Scoop won\'t offer updates for them until you add it back.',
			confirmLabel: 'Remove bucket',
			danger: true
		});
		expect(f.ops.map((o) => o.title)).toEqual(['Remove Scoop bucket: extras']);
		await list.addBucket('games');
		expect(f.ops).toHaveLength(1);
		f.ops[0].end(false);
		await tick();
		f.addedCalls[0].resolve(['main']);
		f.knownCalls[0].resolve(['main', 'extras']);
		await removing;
		expect(list.busy).toBeNull();

		vi.mocked(f.deps.confirm).mockResolvedValueOnce(false);
		await list.removeBucket('main');
		expect(f.ops).toHaveLength(1);
	});
});
