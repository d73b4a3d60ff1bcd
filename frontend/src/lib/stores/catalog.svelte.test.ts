import { makeCuratedApp } from '$lib/testing/records';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CuratedApp, CuratedFile } from '$lib/bridge';
import { deferred } from '$lib/testing/deferred';

// A back-end holding one catalog file: `get_curated` answers a copy of it, `save_curated`
// replaces it. A test may hold answers back to make calls overlap.
const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());
const fake = {
	file: null as unknown as CuratedFile,
	saved: [] as CuratedFile[],
	gets: 0,
	hold: null as null | ((call: number) => Promise<void> | undefined),
	failGet: false,
	failSave: false
};

function answerCommands() {
	host.command('get_curated').mockImplementation(async () => {
		const call = ++fake.gets;
		const snapshot = structuredClone(fake.file);
		await fake.hold?.(call);
		if (fake.failGet) throw 'catalog unreadable';
		return snapshot;
	});
	host.command('save_curated').mockImplementation(async ({ file }) => {
		if (fake.failSave) throw 'disk full (os error 28)';
		await Promise.resolve();
		fake.saved.push(structuredClone(file));
		fake.file = structuredClone(file);
		return null;
	});
	host.command('notify').mockResolvedValue(null);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('set_steamgrid_key').mockResolvedValue(null);
}

type Store = typeof import('./catalog.svelte');
let store: Store;
let toasts: (typeof import('./toasts.svelte'))['toasts'];
let prefs: typeof import('./settings.svelte');

const app = (source: CuratedApp['source'], id: string, extra: Partial<CuratedApp> = {}): CuratedApp =>
	makeCuratedApp({ source, id, name: id, ...extra });

function catalog(...categories: [string, CuratedApp[]][]): CuratedFile {
	return { version: 7, categories: categories.map(([id, apps]) => ({ id, title: id.toUpperCase(), apps })) };
}

beforeEach(async () => {
	fake.file = catalog(
		['dev', [app('winget', 'Git.Git', { alternates: [{ source: 'scoop', id: 'git' }] })]],
		['media', [app('winget', 'VideoLAN.VLC')]]
	);
	fake.saved = [];
	fake.gets = 0;
	fake.hold = null;
	fake.failGet = false;
	fake.failSave = false;
	host.reset();
	answerCommands();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.resetModules();
	store = await import('./catalog.svelte');
	await import('./queue.svelte');
	toasts = (await import('./toasts.svelte')).toasts;
	prefs = await import('./settings.svelte');
});

afterEach(() => vi.restoreAllMocks());

/** "Add to my list", named after its id; what it says is tested on its own. */
const add = (app: Parameters<Store['catalog']['addToMyList']>[0]) => store.catalog.addToMyList(app, app.id);

describe('loading', () => {
	it('loads once, retries after a failure, and reloads on demand', async () => {
		fake.failGet = true;
		await store.catalog.load();
		expect(store.catalog.file).toBeNull();
		expect(console.error).toHaveBeenCalledWith('curated load failed', 'catalog unreadable');

		fake.failGet = false;
		await Promise.all([store.catalog.load(), store.catalog.load()]);
		await store.catalog.load();
		expect(fake.gets).toBe(2);
		expect(store.catalog.file?.categories.map((c) => c.id)).toEqual(['dev', 'media']);

		fake.failGet = true;
		await store.catalog.reload();
		expect(console.error).toHaveBeenCalledWith('curated reload failed', 'catalog unreadable');
		expect(store.catalog.file?.version).toBe(7);
	});

	it('applies only the newest of overlapping reloads', async () => {
		const first = deferred<void>();
		fake.hold = (call) => (call === 1 ? first.promise : undefined);
		const older = store.catalog.reload();
		fake.file = { ...fake.file, version: 8 };
		await store.catalog.reload();
		expect(store.catalog.file?.version).toBe(8);
		first.resolve();
		await older;
		expect(store.catalog.file?.version).toBe(8);
	});
});

describe('catalogKeys and groupToCuratedApp', () => {
	it('keys every app and alternate, trimmed and lower-cased', () => {
		const file = catalog(['a', [app('winget', ' Git.Git ', { alternates: [{ source: 'scoop', id: 'Git' }] })]]);
		expect(store.catalogKeys(file.categories)).toEqual(new Set(['winget:git.git', 'scoop:git']));
		expect(store.catalogKeys([])).toEqual(new Set());
	});

	it('takes the first variant as the app and the rest as alternates', () => {
		const variant = (source: 'winget' | 'scoop', id: string, description: string | null, homepage: string | null) => ({
			id,
			source,
			name: 'Git',
			version: null,
			availableVersion: null,
			publisher: null,
			installLocation: null,
			homepage,
			description,
			installed: false
		});
		const group = {
			name: 'Git',
			publisher: null,
			description: null,
			installed: false,
			variants: [
				variant('winget', 'Git.Git', 'Version control', null),
				variant('scoop', 'git', null, 'https://git-scm.com')
			]
		};
		expect(store.groupToCuratedApp(group)).toEqual({
			source: 'winget',
			id: 'Git.Git',
			name: 'Git',
			description: 'Version control',
			homepage: null,
			alternates: [{ source: 'scoop', id: 'git' }]
		});
	});
});

describe('adding to the list', () => {
	it('creates "uncategorized" at the end with the first app, then appends the second', async () => {
		expect(
			await add({
				source: 'winget',
				id: 'Mozilla.Firefox',
				name: 'Firefox',
				homepage: 'https://www.mozilla.org'
			})
		).toBe('added');
		expect(fake.saved).toHaveLength(1);
		expect(fake.saved[0].categories.map((c) => [c.id, c.title])).toEqual([
			['dev', 'DEV'],
			['media', 'MEDIA'],
			['uncategorized', 'Uncategorized']
		]);
		expect(fake.saved[0].categories[2].apps).toEqual([
			{
				id: 'Mozilla.Firefox',
				source: 'winget',
				name: 'Firefox',
				description: null,
				homepage: 'https://www.mozilla.org',
				icon: null,
				alternates: [],
				tags: [],
				donate: null,
				releaseNotes: null,
				custom: true
			}
		]);
		// The store shows the catalog as it now is.
		expect(store.catalog.file?.categories[2].apps.map((a) => a.id)).toEqual(['Mozilla.Firefox']);

		expect(await add({ source: 'scoop', id: 'extras/vlc' })).toBe('added');
		expect(fake.saved[1].categories.map((c) => c.id)).toEqual(['dev', 'media', 'uncategorized']);
		expect(fake.saved[1].categories[2].apps.map((a) => [a.id, a.name])).toEqual([
			['Mozilla.Firefox', 'Firefox'],
			['extras/vlc', null]
		]);
	});

	const existing: [string, Parameters<Store['catalog']['addToMyList']>[0]][] = [
		['the same app with other letter case and blanks', { source: 'winget', id: '  git.GIT' }],
		['an app whose id is an alternate of a catalog app', { source: 'scoop', id: 'Git' }],
		[
			'an app whose alternate is a catalog app',
			{ source: 'choco', id: 'vlc', alternates: [{ source: 'winget', id: 'videolan.vlc' }] }
		],
		[
			'an app whose alternate is an alternate of a catalog app',
			{ source: 'choco', id: 'git', alternates: [{ source: 'scoop', id: 'git' }] }
		]
	];
	it.each(existing)('answers "exists" and saves nothing for %s', async (_, candidate) => {
		expect(await add(candidate)).toBe('exists');
		expect(fake.saved).toEqual([]);
	});

	it('keeps both apps of two quick adds', async () => {
		const [a, b] = await Promise.all([
			add({ source: 'winget', id: 'Mozilla.Firefox' }),
			add({ source: 'winget', id: 'Google.Chrome' })
		]);
		expect([a, b]).toEqual(['added', 'added']);
		expect(fake.saved).toHaveLength(2);
		expect(fake.file.categories.find((c) => c.id === 'uncategorized')?.apps.map((x) => x.id)).toEqual([
			'Mozilla.Firefox',
			'Google.Chrome'
		]);
	});

	it('answers "exists" for the second of two quick adds of one app', async () => {
		const answers = await Promise.all([
			add({ source: 'winget', id: 'Mozilla.Firefox' }),
			add({ source: 'winget', id: 'mozilla.firefox' })
		]);
		expect(answers).toEqual(['added', 'exists']);
		expect(fake.saved).toHaveLength(1);
	});

	it('answers "error" when the save fails, and the next edit still runs', async () => {
		fake.failSave = true;
		expect(await add({ source: 'winget', id: 'Mozilla.Firefox' })).toBe('error');
		expect(console.error).toHaveBeenCalledWith('add to curated failed', 'disk full (os error 28)');
		fake.failSave = false;
		expect(await add({ source: 'winget', id: 'Mozilla.Firefox' })).toBe('added');
	});
});

describe('what adding says', () => {
	const shown = () => toasts.notices.map((n) => [n.message, n.kind]);

	beforeEach(() => {
		fake.file = catalog(
			['dev', [app('winget', 'Git.Git')]],
			['uncategorized', [app('scoop', 'extras/vlc', { custom: true })]]
		);
	});

	it('says what happened', async () => {
		await store.catalog.addToMyList({ source: 'winget', id: 'Mozilla.Firefox' }, 'Firefox');
		await store.catalog.addToMyList({ source: 'scoop', id: 'extras/vlc' }, 'VLC');
		await store.catalog.addToMyList({ source: 'winget', id: 'Git.Git' }, 'Git');
		fake.failSave = true;
		await store.catalog.addToMyList({ source: 'winget', id: 'Google.Chrome' }, 'Chrome');
		expect(shown()).toEqual([
			['Added Firefox to your list.', 'ok'],
			['VLC is already in your list.', 'ok'],
			['Git is already in your list.', 'ok'],
			["Couldn't add Chrome to your list.", 'error']
		]);
	});

	it('names a hidden built-in app as such', async () => {
		prefs.settings.set('showCuratedApps', false);
		expect(
			await store.catalog.addToMyList(
				{ source: 'choco', id: 'git', alternates: [{ source: 'winget', id: 'git.git' }] },
				'Git'
			)
		).toBe('exists');
		expect(await store.catalog.addToMyList({ source: 'scoop', id: 'extras/vlc' }, 'VLC')).toBe('exists');
		expect(shown()).toEqual([
			['Git is in the built-in catalog; turn on Show curated apps to see it.', 'ok'],
			['VLC is already in your list.', 'ok']
		]);
		expect(fake.saved).toEqual([]);
	});
});

describe('moving', () => {
	beforeEach(() => {
		fake.file = catalog(
			['dev', [app('winget', 'Git.Git')]],
			[
				'uncategorized',
				[app('winget', ' Mozilla.Firefox ', { custom: true }), app('scoop', 'extras/vlc', { custom: true })]
			],
			['web', []]
		);
	});

	it('moves the app to the end of the target, trimming both ids, and keeps an emptied category', async () => {
		expect(await store.catalog.move('winget', 'mozilla.firefox', 'web')).toBe(true);
		expect(await store.catalog.move('scoop', 'EXTRAS/VLC ', 'web')).toBe(true);
		expect(fake.saved.at(-1)!.categories.map((c) => [c.id, c.apps.map((a) => a.id)])).toEqual([
			['dev', ['Git.Git']],
			['uncategorized', []],
			['web', [' Mozilla.Firefox ', 'extras/vlc']]
		]);
		expect(store.catalog.file?.categories[2].apps).toHaveLength(2);
	});

	it('moving within its own category puts the app last', async () => {
		expect(await store.catalog.move('winget', 'Mozilla.Firefox', 'uncategorized')).toBe(true);
		expect(fake.saved[0].categories[1].apps.map((a) => a.id)).toEqual(['extras/vlc', ' Mozilla.Firefox ']);
	});

	const refused: [string, 'winget' | 'scoop', string, string][] = [
		['a category that does not exist', 'winget', 'Mozilla.Firefox', 'games'],
		['an app that is not there', 'winget', 'Google.Chrome', 'web'],
		['an app of another source', 'scoop', 'Mozilla.Firefox', 'web']
	];
	it.each(refused)('answers false and saves nothing for %s', async (_, source, id, target) => {
		expect(await store.catalog.move(source, id, target)).toBe(false);
		expect(fake.saved).toEqual([]);
	});

	it('answers false when the catalog cannot be read', async () => {
		fake.failGet = true;
		expect(await store.catalog.move('winget', 'Mozilla.Firefox', 'web')).toBe(false);
		expect(console.error).toHaveBeenCalledWith('move curated app failed', 'catalog unreadable');
	});

	it('runs after an add that is still saving', async () => {
		const adding = add({ source: 'winget', id: 'Google.Chrome' });
		const moving = store.catalog.move('winget', 'Google.Chrome', 'web');
		expect(await adding).toBe('added');
		expect(await moving).toBe(true);
		expect(fake.file.categories.map((c) => [c.id, c.apps.map((a) => a.id)])).toEqual([
			['dev', ['Git.Git']],
			['uncategorized', [' Mozilla.Firefox ', 'extras/vlc']],
			['web', ['Google.Chrome']]
		]);
	});
});
