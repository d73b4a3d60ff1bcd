import { describe, expect, it } from 'vitest';
import type { CuratedApp, CuratedCategory, CuratedFile } from '$lib/bridge';
import {
	BUILT_IN_ORDER,
	BUILT_IN_REMOVE,
	CATEGORY_ORDER,
	CATEGORY_REMOVE,
	CATEGORY_RENAME,
	addSourceRow,
	appMoveLock,
	appRemoveLock,
	appShown,
	categoryCount,
	categoryListed,
	categoryMoveLock,
	categoryRemoveLock,
	categoryRenameLock,
	newApp,
	normalizeCatalog,
	removeSourceRow,
	setRowId,
	swap,
	totalCount,
	validateCatalog
} from './catalog-editor';
import { sourceRows } from '$lib/model/catalog-entry';

const app = (id: string, extra: Partial<CuratedApp> = {}): CuratedApp => ({ ...newApp(), id, ...extra });
const category = (id: string, title: string, apps: CuratedApp[]): CuratedCategory => ({ id, title, apps });

describe('filter and counts', () => {
	const browsers = category('browsers', 'Chromium browsers', [app('Brave', { custom: false }), app('Other')]);
	const dev = category('dev', 'Developer', [
		app('Git.Git', { name: 'Git', custom: false }),
		app('Code', { tags: ['Chromium'] }),
		app('Editor', { alternates: [{ source: 'scoop', id: 'extras/chromium-thing' }], custom: false })
	]);
	const file: CuratedFile = { version: 1, categories: [browsers, dev] };
	const view = (filter: string, onlyCustom = false) => ({ needle: filter.trim().toLowerCase(), onlyCustom });

	it('shows a whole matching category, and elsewhere only the matching apps', () => {
		const shown = (c: CuratedCategory, v: ReturnType<typeof view>) =>
			c.apps.filter((a) => appShown(c, a, v)).map((a) => a.id);
		expect(shown(browsers, view(' chromium '))).toEqual(['Brave', 'Other']);
		expect(shown(dev, view('chromium'))).toEqual(['Code', 'Editor']);
		expect(shown(dev, view('source:winget'.slice(7)))).toEqual(['Git.Git', 'Code', 'Editor']);
		expect(categoryListed(dev, view('git'))).toBe(true);
		expect(categoryListed(dev, view('firefox'))).toBe(false);
	});

	it('hides and leaves uncounted the built-in apps when only custom apps are shown', () => {
		expect(dev.apps.filter((a) => appShown(dev, a, view('', true))).map((a) => a.id)).toEqual(['Code']);
		expect(categoryCount(dev, true)).toBe(1);
		expect(totalCount(file, true)).toBe(2);
		expect(totalCount(file, false)).toBe(5);
		const builtInOnly = category('b', 'B', [app('x', { custom: false })]);
		expect(categoryListed(builtInOnly, view('', true))).toBe(false);
		// A new, empty category has no custom app either.
		expect(categoryListed(category('', '', []), view('', true))).toBe(false);
	});
});

describe('source rows', () => {
	it('adds the first source in use by neither the app nor an alternate', () => {
		const a = app('x', { source: 'scoop', alternates: [{ source: 'winget', id: 'y' }] });
		addSourceRow(a);
		expect(sourceRows(a).map((row) => row.source)).toEqual(['scoop', 'winget', 'choco']);
		addSourceRow(a);
		addSourceRow(a);
		addSourceRow(a);
		expect(a.alternates!.map((row) => row.source)).toEqual(['winget', 'choco', 'msstore', 'local', 'local']);
	});

	it('removing the first row makes the first alternate the app own source', () => {
		const a = app('Git.Git', {
			alternates: [
				{ source: 'scoop', id: 'git' },
				{ source: 'choco', id: 'git' }
			]
		});
		removeSourceRow(a, 0);
		expect(sourceRows(a)).toEqual([
			{ source: 'scoop', id: 'git' },
			{ source: 'choco', id: 'git' }
		]);
		removeSourceRow(a, 1);
		expect(sourceRows(a)).toEqual([{ source: 'scoop', id: 'git' }]);
		removeSourceRow(a, 0);
		expect(sourceRows(a)).toEqual([{ source: 'scoop', id: 'git' }]);
		setRowId(a, 0, 'main/git');
		expect(a.id).toBe('main/git');
	});
});

describe('edits a save cannot keep', () => {
	const mixed = category('dev', 'Dev', [app('a', { custom: false }), app('b'), app('c')]);
	const file: CuratedFile = {
		version: 1,
		categories: [mixed, category('mine', 'Mine', [app('d')]), category('new', 'New', [])]
	};

	it('locks removing and reordering built-in apps, with a reason', () => {
		expect(appRemoveLock(mixed.apps[0])).toBe(BUILT_IN_REMOVE);
		expect(appRemoveLock(mixed.apps[1])).toBeNull();
		expect(appMoveLock(mixed, 1, -1)).toBe(BUILT_IN_ORDER);
		expect(appMoveLock(mixed, 1, 1)).toBeNull();
		expect(appMoveLock(mixed, 0, -1)).toBe(BUILT_IN_ORDER);
		// A user's app at an end is not locked: the move does nothing.
		expect(appMoveLock(mixed, 2, 1)).toBeNull();
	});

	it('locks removing, renaming and moving categories that hold built-in apps', () => {
		expect(categoryRemoveLock(mixed)).toBe(CATEGORY_REMOVE);
		expect(categoryRemoveLock(file.categories[1])).toBeNull();
		expect(categoryRenameLock(mixed)).toBe(CATEGORY_RENAME);
		expect(categoryRenameLock(file.categories[1])).toBeNull();
		expect(categoryMoveLock(file, 1, -1)).toBe(CATEGORY_ORDER);
		expect(categoryMoveLock(file, 1, 1)).toBeNull();
		expect(categoryMoveLock(file, 0, -1)).toBe(CATEGORY_ORDER);
		expect(categoryMoveLock(file, 2, 1)).toBeNull();
	});

	it('swaps with a neighbour and does nothing at the ends', () => {
		const list = [1, 2, 3];
		expect(swap(list, 0, -1)).toBe(false);
		expect(swap(list, 2, 1)).toBe(false);
		expect(swap(list, 0, 1)).toBe(true);
		expect(list).toEqual([2, 1, 3]);
	});
});

describe('normalizeCatalog then validateCatalog', () => {
	it('trims everything, keeps each tag once and keeps one row per source', () => {
		const file: CuratedFile = {
			version: 7,
			categories: [
				category(' dev ', ' Dev ', [
					app(' ', {
						source: 'winget',
						name: '  ',
						homepage: ' https://x.example/ ',
						tags: [' a ', '', 'b', 'a'],
						alternates: [
							{ source: 'scoop', id: ' main/x ' },
							{ source: 'scoop', id: 'other' },
							{ source: 'choco', id: '' },
							{ source: 'local', id: '' }
						],
						custom: false
					})
				])
			]
		};
		const normal = normalizeCatalog(file);
		expect(normal).toEqual({
			version: 7,
			categories: [
				{
					id: 'dev',
					title: 'Dev',
					apps: [
						{
							...newApp(),
							id: 'main/x',
							source: 'scoop',
							homepage: 'https://x.example/',
							tags: ['a', 'b'],
							alternates: [{ source: 'local', id: '' }],
							custom: false
						}
					]
				}
			]
		});
		// A new file: the editor's copy is left as it was.
		expect(file.categories[0].id).toBe(' dev ');
	});

	it('keeps the app source with an empty id when no row is left', () => {
		const normal = normalizeCatalog({ version: 1, categories: [category('c', 'C', [app(' ', { source: 'choco' })])] });
		expect(normal.categories[0].apps[0]).toMatchObject({ source: 'choco', id: '', alternates: [] });
	});

	const check = (categories: CuratedCategory[]) => validateCatalog(normalizeCatalog({ version: 1, categories }));

	it.each([
		['a local app without an installer path saves', [category('c', 'C', [app('', { source: 'local' })])], null],
		[
			'an app whose rows are all empty fails',
			[category('c', ' Tools ', [app(' ', { alternates: [{ source: 'scoop', id: '' }] })])],
			'An app in "Tools" is missing its package id.'
		],
		[
			'a category without a title comes first',
			[category('a', ' ', []), category('b', 'B', [app('')])],
			'Every category needs an id and a title.'
		],
		[
			'in the other order the app comes first',
			[category('b', 'B', [app('')]), category('a', ' ', [])],
			'An app in "B" is missing its package id.'
		],
		[
			'two categories with one id are refused',
			[category('tools', 'Tools', []), category(' tools ', 'More tools', [])],
			'Two categories share the id "tools".'
		],
		['ids differing in case are two ids', [category('tools', 'T', []), category('Tools', 'T', [])], null]
	])('%s', (_, categories, expected) => {
		expect(check(categories)).toBe(expected);
	});
});
