import { makePackage } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { CuratedFile, Package } from '$lib/bridge';
import { releaseNotesMap, updateEverything, updateSources, versionStep, type UpdateAllDeps } from './updates';

const update = (source: Package['source'], id: string): Package =>
	makePackage({ source, id, version: '1', availableVersion: '2' });

describe('update lists', () => {
	it('orders sources by first appearance and gives "?" for an absent version', () => {
		expect(updateSources([update('winget', 'a'), update('scoop', 'b'), update('winget', 'c')])).toEqual([
			'winget',
			'scoop'
		]);
		expect(versionStep(null, '2.0')).toBe('? → 2.0');
	});

	it('files release notes under the app and each alternate, lower-cased', () => {
		const catalog: CuratedFile = {
			version: 1,
			categories: [
				{
					id: 'x',
					title: 'X',
					apps: [
						{
							id: 'Git.Git',
							source: 'winget',
							releaseNotes: 'https://notes',
							alternates: [{ source: 'scoop', id: 'Git' }]
						},
						{ id: 'None', source: 'winget' }
					]
				}
			]
		};
		expect([...releaseNotesMap(catalog)]).toEqual([
			['winget:git.git', 'https://notes'],
			['scoop:git', 'https://notes']
		]);
	});
});

describe('update everything', () => {
	function harness(list: Package[], { selfOffered = false, fail = [] as string[] } = {}) {
		const log: string[] = [];
		let queueIdle!: () => void;
		const deps: UpdateAllDeps = {
			actionable: () => list,
			update: async (pkg) => {
				log.push(`update ${pkg.source}:${pkg.id}`);
				return !fail.includes(pkg.id);
			},
			refreshAll: async () => {
				log.push('refresh');
			},
			summarize: (tried, ok, verb) => log.push(`summary ${ok}/${tried} ${verb}`),
			progress: (p) => p && log.push(`progress ${p.current}/${p.total} ${p.label}`),
			running: () => {},
			selfOffered: () => selfOffered,
			whenQueueIdle: () => {
				log.push('wait for idle queue');
				return new Promise<void>((done) => (queueIdle = done));
			},
			installSelf: async () => {
				log.push('self-update');
			}
		};
		return { log, deps, idle: () => queueIdle() };
	}

	it('updates source by source in list order, refreshing after each, summing up batches of two or more', async () => {
		const { log, deps } = harness([update('winget', 'a'), update('scoop', 'b'), update('winget', 'c')], {
			fail: ['c']
		});
		await updateEverything(deps);
		expect(log).toEqual([
			'progress 1/2 Updating a',
			'update winget:a',
			'progress 2/2 Updating c',
			'update winget:c',
			'refresh',
			'summary 1/2 updated',
			'progress 1/1 Updating b',
			'update scoop:b',
			'refresh'
		]);
	});

	it("starts the program's own update last, only once the queue is idle", async () => {
		const { log, deps, idle } = harness([update('winget', 'a')], { selfOffered: true });
		const done = updateEverything(deps);
		await new Promise((tick) => setTimeout(tick, 0));
		expect(log.slice(-1)).toEqual(['wait for idle queue']);
		idle();
		await done;
		expect(log.slice(-2)).toEqual(['wait for idle queue', 'self-update']);
	});
});
