import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CuratedFile, SearchGroup } from '$lib/bridge';
import { FakeStorage } from '$lib/testing/fake-storage';

const localStorage = new FakeStorage();
vi.stubGlobal('localStorage', localStorage);

// The host answers when the test says so, in any order.
const { host, pending } = await vi.hoisted(async () => {
	const host = new (await import('$lib/testing/fake-host')).FakeHost();
	const pending: {
		command: string;
		args: Record<string, unknown>;
		resolve: (v: unknown) => void;
		reject: (e: unknown) => void;
	}[] = [];
	for (const command of ['get_curated', 'search', 'detect_managers', 'set_steamgrid_key'] as const) {
		host
			.command(command)
			.mockImplementation(
				(args) => new Promise((resolve, reject) => pending.push({ command, args, resolve, reject })) as never
			);
	}
	host.command('get_steamgrid_key').mockResolvedValue(null);
	return { host, pending };
});
vi.mock('$lib/bridge/instance', () => host.instance());

const { BrowseState } = await import('./page.svelte');

const group = (name: string): SearchGroup => ({
	name,
	publisher: null,
	description: null,
	installed: false,
	variants: []
});
const catalog = (version: number): CuratedFile => ({ version, categories: [] });
const settle = () => new Promise((tick) => setTimeout(tick, 0));

beforeEach(() => {
	pending.length = 0;
	localStorage.clear();
});

describe('late answers', () => {
	it('applies only the newest search, and keeps "searching" until it answers', async () => {
		const page = new BrowseState();
		page.query = 'git';
		const first = page.runSearch();
		page.query = ' vlc ';
		const second = page.runSearch();
		const [older, newer] = pending.filter((p) => p.command === 'search');
		expect(older.args.query).toBe('git');
		expect(newer.args.query).toBe('vlc');

		newer.resolve([group('VLC')]);
		await second;
		expect(page.searching).toBe(false);
		older.resolve([group('Git')]);
		await first;
		expect(page.results.map((g) => g.name)).toEqual(['VLC']);
		expect(page.lastSearched).toBe('vlc');
		expect(page.recent).toEqual(['vlc']);
	});

	it('ignores an older failure and stays busy while the newest is out', async () => {
		const page = new BrowseState();
		page.query = 'a';
		const first = page.runSearch();
		page.query = 'b';
		void page.runSearch();
		const [older, newer] = pending;
		older.reject('winget broke');
		await first;
		expect(page.searching).toBe(true);
		expect(page.searchError).toBeNull();
		newer.reject('Line one\nline two');
		await settle();
		expect(page.searchError).toBe('Line one\nline two');
		expect(page.searching).toBe(false);
	});

	it('keeps the newest catalog copy and clears loading after any fetch', async () => {
		const page = new BrowseState();
		const first = page.fetchCatalog();
		const second = page.fetchCatalog();
		const [older, newer] = pending;
		newer.resolve(catalog(2));
		await second;
		expect(page.catalogLoading).toBe(false);
		older.resolve(catalog(1));
		await first;
		expect(page.catalog?.version).toBe(2);
	});
});

describe('recent searches and selection', () => {
	it('records searches in browser storage, newest first', async () => {
		const page = new BrowseState();
		for (const text of ['git', 'Git']) {
			page.query = text;
			const done = page.runSearch();
			pending.at(-1)!.resolve([]);
			await done;
		}
		expect(JSON.parse(localStorage.getItem('marl-recent-searches')!)).toEqual(['Git']);
		expect(new BrowseState().recent).toEqual(['Git']);
	});

	it('does nothing for a blank query', async () => {
		const page = new BrowseState();
		page.query = '   ';
		await page.runSearch();
		expect(pending).toHaveLength(0);
		expect(page.searching).toBe(false);
	});

	it('empties the selection when the mode ends', () => {
		const page = new BrowseState();
		page.toggleSelecting();
		page.toggleSelected('winget:a', { name: 'A', variants: [] });
		page.toggleSelected('winget:b', { name: 'B', variants: [] });
		page.toggleSelected('winget:a', { name: 'A', variants: [] });
		expect([...page.selection.keys()]).toEqual(['winget:b']);
		page.toggleSelecting();
		expect(page.selecting).toBe(false);
		expect(page.selection.size).toBe(0);
	});
});
