import { makePackage } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { CuratedApp, CuratedFile, Package, SearchGroup } from '$lib/bridge';
import { keyed } from '$lib/model/keys';
import {
	catalogMatches,
	distinctAppCount,
	enabledVariants,
	isInstalled,
	listCategories,
	listedApps,
	movableKeys,
	moveTargets,
	preferredVariant,
	remainingHits,
	searchOutcome,
	shownCategories,
	tagCounts,
	visibleCategories
} from './discover';

const app = (id: string, extra: Partial<CuratedApp> = {}): CuratedApp => ({ id, source: 'winget', name: id, ...extra });

const catalog: CuratedFile = {
	version: 1,
	categories: [
		{
			id: 'dev',
			title: 'Developer Tools',
			apps: [
				app('Git.Git', {
					name: 'Git',
					tags: ['free', 'open source', 'free'],
					alternates: [{ source: 'scoop', id: 'git' }]
				}),
				app('Zed.Zed', { name: 'zed', tags: ['free', 'privacy'] }),
				app('Only.Scoop', { source: 'scoop', name: 'Scoopy', tags: ['paid'] })
			]
		},
		{
			id: 'media',
			title: 'Media',
			apps: [
				app('VideoLAN.VLC', { name: 'VLC', tags: ['privacy'], alternates: [{ source: 'choco', id: 'vlc' }] }),
				app('git.git', { name: 'Git', tags: ['free'] })
			]
		},
		{ id: 'uncategorized', title: 'Uncategorized', apps: [app('Mine.Tool', { name: 'Alpha', custom: true })] },
		{ id: 'empty', title: '', apps: [] }
	]
};

describe('enabled variants', () => {
	it.each([
		['all sources on', {}, ['winget:Git.Git', 'scoop:git']],
		['scoop off leaves the own package', { scoop: false }, ['winget:Git.Git']],
		['winget off leaves the alternate', { winget: false }, ['scoop:git']],
		['both off leaves none', { winget: false, scoop: false }, []]
	])('%s', (_, flags, expected) => {
		const variants = enabledVariants(catalog.categories[0].apps[0], flags);
		expect(variants.map((v) => `${v.source}:${v.id}`)).toEqual(expected);
	});

	it('takes each source once, the first entry winning', () => {
		const twice = app('A', {
			alternates: [
				{ source: 'winget', id: 'B' },
				{ source: 'choco', id: 'a' }
			]
		});
		expect(enabledVariants(twice, {})).toEqual([
			{ source: 'winget', id: 'A' },
			{ source: 'choco', id: 'a' }
		]);
	});

	it('counts an app installed through any enabled variant, by lower-cased id', () => {
		const variants = enabledVariants(catalog.categories[0].apps[0], {});
		expect(isInstalled(variants, new Set(['scoop:git']))).toBe(true);
		expect(isInstalled(enabledVariants(catalog.categories[0].apps[0], { scoop: false }), new Set(['scoop:git']))).toBe(
			false
		);
		expect(isInstalled(variants, new Set(['winget:git.git']))).toBe(true);
	});
});

describe('shown and visible categories', () => {
	it("keeps only the user's apps when the built-in ones are off", () => {
		expect(shownCategories(catalog, false).map((c) => c.id)).toEqual(['uncategorized']);
		expect(shownCategories(catalog, true)).toHaveLength(4);
		expect(shownCategories(null, true)).toEqual([]);
	});

	it('drops apps without enabled variants from lists, counts and tags', () => {
		const listed = listCategories(shownCategories(catalog, true), { scoop: false });
		const visible = visibleCategories(listed, new Set(), 'all');
		expect(visible.map((c) => [c.category.id, c.apps.length])).toEqual([
			['dev', 2],
			['media', 2],
			['uncategorized', 1]
		]);
		expect(tagCounts(listed).map(({ tag }) => tag)).not.toContain('paid');
	});

	it('counts each tag once per app entry, an app in two categories twice, sorted by code', () => {
		const listed = listCategories(shownCategories(catalog, true), {});
		expect(tagCounts(listed)).toEqual([
			{ tag: 'free', count: 3 },
			{ tag: 'open source', count: 1 },
			{ tag: 'paid', count: 1 },
			{ tag: 'privacy', count: 2 }
		]);
	});

	it.each([
		['all', ['free', 'privacy'], ['zed']],
		['any', ['free', 'privacy'], ['Git', 'zed', 'VLC', 'Git']],
		['all', ['free'], ['Git', 'zed', 'Git']],
		['any', [], ['Git', 'zed', 'Scoopy', 'VLC', 'Git', 'Alpha']]
	] as const)('tags match %s of %j', (mode, tags, names) => {
		const listed = listCategories(shownCategories(catalog, true), {});
		const visible = visibleCategories(listed, new Set(tags), mode);
		expect(visible.flatMap((c) => c.apps.map(({ app }) => app.name))).toEqual(names);
	});
});

describe('listed apps and counts', () => {
	const visible = visibleCategories(listCategories(shownCategories(catalog, true), {}), new Set(), 'all');

	it('lists "all" once per app, sorted by name, and counts distinct apps', () => {
		expect(listedApps(visible, 'all').map(({ app }) => app.id)).toEqual([
			'Mine.Tool',
			'Git.Git',
			'Only.Scoop',
			'VideoLAN.VLC',
			'Zed.Zed'
		]);
		expect(distinctAppCount(visible)).toBe(5);
	});

	it('lists one category in catalog order, repeats removed', () => {
		const doubled = [{ ...visible[0], apps: [...visible[0].apps, visible[0].apps[0]] }];
		expect(listedApps(doubled, 'dev').map(({ app }) => app.id)).toEqual(['Git.Git', 'Zed.Zed', 'Only.Scoop']);
		expect(listedApps(visible, 'gone')).toEqual([]);
	});

	it('offers moves from "uncategorized" to every other category, id for an empty title', () => {
		expect([...movableKeys(visible)]).toEqual(['winget:mine.tool']);
		expect(moveTargets(catalog)).toEqual([
			{ id: 'dev', title: 'Developer Tools' },
			{ id: 'media', title: 'Media' },
			{ id: 'empty', title: 'empty' }
		]);
	});

	it('keeps two categories that share an id apart, and lists both when that id is selected', () => {
		const shared: CuratedFile = {
			version: 1,
			categories: [
				{ id: 'tools', title: 'Tools', apps: [app('A.A')] },
				{ id: 'tools', title: 'More tools', apps: [app('B.B'), app('A.A')] },
				{ id: 'other', title: 'Tools', apps: [app('C.C')] }
			]
		};
		const drawn = visibleCategories(listCategories(shownCategories(shared, true), {}), new Set(), 'all');
		expect(drawn.map(({ category, apps }) => [category.title, apps.length])).toEqual([
			['Tools', 1],
			['More tools', 2],
			['Tools', 1]
		]);
		expect(new Set(keyed(drawn, ({ category }) => category.id).map(({ key }) => key)).size).toBe(3);
		expect(listedApps(drawn, 'tools').map(({ app }) => app.id)).toEqual(['A.A', 'B.B']);
		// A move goes by id: one entry per id, under the first title.
		expect(moveTargets(shared)).toEqual([
			{ id: 'tools', title: 'Tools' },
			{ id: 'other', title: 'Tools' }
		]);
	});

	it("picks the preferred source's variant, else the first", () => {
		const variants = [
			{ source: 'winget' as const, id: 'a' },
			{ source: 'scoop' as const, id: 'b' }
		];
		expect(preferredVariant(variants, 'scoop').id).toBe('b');
		expect(preferredVariant(variants, 'choco').id).toBe('a');
		expect(preferredVariant(variants, null).id).toBe('a');
	});
});

describe('search', () => {
	const listed = listCategories(shownCategories(catalog, true), {});
	const pkg = (source: Package['source'], id: string): Package => makePackage({ source, id, installed: false });
	const group = (name: string, ...variants: Package[]): SearchGroup => ({
		name,
		publisher: null,
		description: null,
		installed: false,
		variants
	});

	it.each([
		['name, case ignored', '  GIT ', ['Git.Git']],
		['id', 'videolan', ['VideoLAN.VLC']],
		['tag', 'open', ['Git.Git']],
		['blank', '   ', []]
	])('matches the catalog by %s, once per app', (_, query, ids) => {
		expect(catalogMatches(listed, query).map(({ app }) => app.id)).toEqual(ids);
	});

	it('leaves out hits already shown by a catalog match, over main packages and alternates', () => {
		const matches = catalogMatches(listed, 'git');
		const results = [
			group('Git', pkg('winget', 'GIT.GIT')),
			group('git', pkg('scoop', 'git')),
			group('GitHub Desktop', pkg('winget', 'GitHub.GitHubDesktop'), pkg('choco', 'github-desktop'))
		];
		expect(remainingHits(results, matches).map((g) => g.name)).toEqual(['GitHub Desktop']);
	});

	it.each([
		{ name: 'hits beyond the catalog', query: 'git', results: ['GitHub Desktop'], outcome: 'hits' },
		{ name: 'every hit merged into a catalog card', query: 'git', results: ['Git', 'git'], outcome: 'none' },
		{ name: 'managers found nothing, the catalog did', query: 'git', results: [], outcome: 'no-manager-results' },
		{ name: 'neither found anything', query: 'nothing-like-it', results: [], outcome: 'no-results' }
	])('after a search: $name', ({ query, results, outcome }) => {
		const all = [
			group('Git', pkg('winget', 'GIT.GIT')),
			group('git', pkg('scoop', 'git')),
			group('GitHub Desktop', pkg('winget', 'GitHub.GitHubDesktop'))
		];
		const found = all.filter((g) => results.includes(g.name));
		const matches = catalogMatches(listed, query);
		expect(searchOutcome(found, matches, remainingHits(found, matches))).toBe(outcome);
	});
});
