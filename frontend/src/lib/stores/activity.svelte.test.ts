import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeStorage } from '$lib/testing/fake-storage';
import type { ActivityEntry } from './activity.svelte';

type Log = typeof import('./activity.svelte');
let storage: FakeStorage;

async function start(stored?: string): Promise<Log> {
	if (stored !== undefined) storage.items.set('marl-activity', stored);
	vi.resetModules();
	return import('./activity.svelte');
}

const entry = (at: Date, more: Partial<ActivityEntry> = {}): ActivityEntry => ({
	action: 'install',
	name: 'App',
	source: 'winget',
	ok: true,
	id: `e-${at.getTime()}`,
	at: at.getTime(),
	...more
});

beforeEach(() => {
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('the stored log', () => {
	it.each([
		['nothing stored', undefined],
		['text that is not JSON', '[{"action":'],
		['valid JSON that is not a list', '{"0":{"action":"install"}}'],
		['a list of things that are not entries', '[null, 5, "x"]']
	])('%s loads as an empty log that takes new entries', async (_, stored) => {
		const log = await start(stored);
		expect(log.activity.entries).toStrictEqual([]);
		log.activity.log('uninstall', 'Git', 'scoop', false);
		expect(log.activity.entries).toMatchObject([{ action: 'uninstall', name: 'Git', source: 'scoop', ok: false }]);
		expect(storage.json('marl-activity')).toStrictEqual(log.activity.entries);
	});

	it('gives an entry without a text id, or with one an earlier entry holds, a new id of its own', async () => {
		const at = new Date(2026, 11, 16, 9, 0);
		const stored = [
			{ ...entry(at), id: undefined },
			{ ...entry(at), id: 'same', name: 'First' },
			{ ...entry(at), id: 'same', name: 'Second' },
			{ ...entry(at), id: 7 },
			{ ...entry(at), id: null },
			{ ...entry(at), id: undefined }
		];
		const log = await start(JSON.stringify(stored));
		const ids = log.activity.entries.map((e) => e.id);
		expect(log.activity.entries.map((e) => e.name)).toEqual(['App', 'First', 'Second', 'App', 'App', 'App']);
		expect(ids[1]).toBe('same');
		expect(new Set(ids).size).toBe(6);
		expect(ids.every((id) => typeof id === 'string' && id !== '')).toBe(true);
		// Kept as read, so the next start reads the same ids.
		expect(storage.json('marl-activity')).toStrictEqual(log.activity.entries);
	});

	it('drops an entry whose time no date can hold', async () => {
		const log = await start(
			JSON.stringify([entry(new Date(2026, 0, 1)), { ...entry(new Date(2026, 0, 2)), at: 1e20 }])
		);
		expect(log.activity.entries).toHaveLength(1);
		expect(() => log.groupByDay(log.activity.entries)).not.toThrow();
	});

	it('keeps the newest 200, newest first', async () => {
		vi.useFakeTimers();
		vi.setSystemTime(new Date(2026, 11, 16, 9, 0));
		const log = await start();
		for (let i = 1; i <= 201; i++) {
			vi.setSystemTime(new Date(2026, 11, 16, 9, 0, i));
			log.activity.log('install', `App ${i}`, undefined, true);
		}
		expect(log.activity.entries).toHaveLength(200);
		expect(log.activity.entries[0].name).toBe('App 201');
		expect(log.activity.entries.at(-1)!.name).toBe('App 2');
		expect(log.activity.entries[0]).not.toHaveProperty('source');
		expect(new Set(log.activity.entries.map((e) => e.id)).size).toBe(200);

		log.activity.clear();
		expect(log.activity.entries).toStrictEqual([]);
		expect(storage.json('marl-activity')).toStrictEqual([]);
	});

	it('keeps working when storage refuses the write', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const log = await start();
		storage.refuseWrites = true;
		log.activity.log('update', 'Git', 'winget', true);
		expect(log.activity.entries).toHaveLength(1);
		expect(warn).toHaveBeenCalledWith('activity write failed', expect.any(Error));
		warn.mockRestore();
	});
});

describe('grouping by local day', () => {
	it('splits at local midnight and labels today, yesterday and older days', async () => {
		const { groupByDay } = await start();
		const now = new Date(2026, 2, 1, 0, 30); // just after midnight on the 1st of March
		const entries = [
			entry(new Date(2026, 2, 1, 0, 0, 5)),
			entry(new Date(2026, 1, 28, 23, 59, 55), { action: 'setup', source: undefined }),
			entry(new Date(2026, 1, 28, 8, 0)),
			entry(new Date(2026, 1, 27, 23, 0)),
			entry(new Date(2025, 11, 31, 12, 0))
		];
		const groups = groupByDay(entries, now, 'en-US');
		expect(groups.map((g) => [g.label, g.entries.length])).toStrictEqual([
			['Today', 1],
			['Yesterday', 2],
			['Feb 27, 2026', 1],
			['Dec 31, 2025', 1]
		]);
		expect(groups[1].entries.map((e) => e.at)).toStrictEqual([entries[1].at, entries[2].at]);
	});
});

describe('what an entry says it did', () => {
	it.each([
		['install', true, 'Installed'],
		['install', false, 'Install failed:'],
		['update', true, 'Updated'],
		['update', false, 'Update failed:'],
		['uninstall', true, 'Removed'],
		['uninstall', false, 'Removal failed:'],
		['update-all', true, 'Updated all'],
		['update-all', false, 'Update all failed:'],
		['setup', true, 'Set up'],
		['setup', false, 'Set-up failed:'],
		['rename', true, 'rename'],
		['rename', false, 'rename failed:']
	] as const)('%s, ok %s: "%s"', async (action, ok, label) => {
		const { activityLabel } = await start();
		expect(activityLabel(entry(new Date(2026, 0, 1), { action: action as ActivityEntry['action'], ok }))).toBe(label);
	});
});
