import { makeCuratedApp, makePackage } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { CuratedApp, CuratedFile, Package } from '$lib/bridge';
import { appView, backTarget, catalogEntry, findRecord, offeredVariants, routePackage } from './app-page';

const ORIGIN = 'http://127.0.0.1:4100';

describe('backTarget', () => {
	it.each([
		['/?view=library', null, '/?view=library'],
		['/settings#icons', null, '/settings#icons'],
		[null, null, '/'],
		[null, 'installed', '/?view=library'],
		['//evil.example', null, '/'],
		['//evil.example', 'installed', '/?view=library'],
		['https://evil.example/', null, '/'],
		['settings', null, '/'],
		['', null, '/'],
		// Browsers read a backslash as "/" and drop tabs and line breaks, so these are "//evil.example".
		['/\\evil.example', null, '/'],
		['/\t/evil.example', null, '/'],
		['/\n/evil.example', 'installed', '/?view=library'],
		['/\u0000x', null, '/'],
		['/\u0085x', null, '/']
	])('back %j, from %j → %j', (back, from, expected) => {
		expect(backTarget(back, from, ORIGIN)).toBe(expected);
	});

	it('takes the query as the page reads it, decoded once', () => {
		const query = (search: string) => new URL(`${ORIGIN}/app/winget/x${search}`).searchParams;
		const target = (search: string) => backTarget(query(search).get('back'), query(search).get('from'), ORIGIN);
		expect(target('?back=/%5Cevil.example')).toBe('/');
		expect(target('?back=/%09/evil.example')).toBe('/');
		expect(target('?back=%2F%2Fevil.example')).toBe('/');
		expect(target('?back=%2F%3Fview%3Dlibrary')).toBe('/?view=library');
	});

	it.each([
		['/..//evil.example', null, '/'],
		['/./..//evil.example/x?y#z', 'installed', '/'],
		['/a/..//evil.example', null, '/'],
		['/a/../settings?tab=icons#x', null, '/settings?tab=icons#x'],
		['/./?view=library', null, '/?view=library']
	])('normalises dot segments, then checks again: back %j, from %j → %j', (back, from, expected) => {
		const target = backTarget(back, from, ORIGIN);
		expect(target).toBe(expected);
		expect(target.startsWith('//')).toBe(false);
	});
});

describe('routePackage', () => {
	it.each([
		['/app/scoop/extras%2Ffoo', { source: 'scoop', id: 'extras/foo' }],
		[
			'/app/winget/ARP%5CMachine%5CX64%5CSteam%20App%20570',
			{ source: 'winget', id: 'ARP\\Machine\\X64\\Steam App 570' }
		],
		// Decoded once: an id that itself holds "%41" keeps it.
		['/app/winget/a%2541', { source: 'winget', id: 'a%41' }],
		['/app/local/%25', { source: 'local', id: '%' }],
		['/app/choco/bad%', { source: 'choco', id: 'bad%' }],
		['/app/apt/vim', null],
		['/settings', null]
	])('%s', (path, expected) => {
		expect(routePackage(path)).toEqual(expected);
	});
});

const app = (source: CuratedApp['source'], id: string, extra: Partial<CuratedApp> = {}): CuratedApp =>
	makeCuratedApp({ source, id, ...extra });

const pkg = (source: Package['source'], id: string, extra: Partial<Package> = {}): Package =>
	makePackage({ source, id, ...extra });

describe('the catalog entry and the variants', () => {
	const git = app('winget', 'Git.Git', {
		name: 'Git',
		alternates: [
			{ source: 'choco', id: 'git' },
			{ source: 'scoop', id: 'git' },
			{ source: 'choco', id: 'git.install' }
		]
	});
	const file: CuratedFile = {
		version: 1,
		categories: [
			{ id: 'a', title: 'A', apps: [app('choco', 'git', { name: 'Only an alternate elsewhere' })] },
			{ id: 'b', title: 'B', apps: [git, app('winget', 'git.git', { name: 'Second' })] }
		]
	};

	it('matches the own source exactly and the id without case, never an alternate', () => {
		expect(catalogEntry(file, 'winget', 'GIT.GIT')).toBe(git);
		expect(catalogEntry(file, 'scoop', 'git')).toBeNull();
		expect(catalogEntry(file, 'winget', ' Git.Git')).toBeNull();
		expect(catalogEntry(null, 'winget', 'Git.Git')).toBeNull();
	});

	it('offers one variant per source, skipping switched-off sources', () => {
		expect(offeredVariants(git, 'winget', 'Git.Git', {})).toEqual([
			{ source: 'winget', id: 'Git.Git' },
			{ source: 'choco', id: 'git' },
			{ source: 'scoop', id: 'git' }
		]);
		expect(offeredVariants(git, 'winget', 'Git.Git', { winget: false, choco: false })).toEqual([
			{ source: 'scoop', id: 'git' }
		]);
	});

	it('falls back to the route when nothing is left or there is no entry', () => {
		const off = { winget: false, choco: false, scoop: false };
		expect(offeredVariants(git, 'winget', 'git.git', off)).toEqual([{ source: 'winget', id: 'git.git' }]);
		expect(offeredVariants(null, 'scoop', 'extras/foo', {})).toEqual([{ source: 'scoop', id: 'extras/foo' }]);
	});

	it('finds the first offered variant a list holds, ids compared without case', () => {
		const variants = offeredVariants(git, 'winget', 'Git.Git', {});
		const list = [pkg('scoop', 'GIT'), pkg('choco', 'Git', { version: '2.1' })];
		expect(findRecord(variants, list)).toEqual({ variant: { source: 'choco', id: 'git' }, pkg: list[1] });
		expect(findRecord(variants, [pkg('msstore', 'git')])).toBeNull();
	});
});

describe('appView', () => {
	const details = pkg('winget', 'X', {
		name: 'Details name',
		homepage: 'https://details.example/',
		description: 'From the source.',
		publisher: 'Maker',
		version: '3.0'
	});

	it('takes the entry first and never its publisher or version from the details', () => {
		const entry = app('winget', 'X', { name: 'Entry', icon: 'https://icon.example/x.png', tags: ['free'] });
		const view = appView(entry, details, null, 'X');
		expect(view).toMatchObject({
			name: 'Entry',
			homepage: 'https://details.example/',
			iconHint: 'https://icon.example/x.png',
			description: 'From the source.',
			tags: ['free']
		});
	});

	it('falls back from details to the installed record to the id', () => {
		expect(appView(null, details, null, 'X')).toMatchObject({
			name: 'Details name',
			iconHint: 'https://details.example/',
			publisher: 'Maker',
			latestVersion: '3.0',
			tags: []
		});
		expect(appView(null, null, pkg('winget', 'X', { name: 'Installed name' }), 'X').name).toBe('Installed name');
		expect(appView(null, null, null, 'extras/foo')).toMatchObject({
			name: 'extras/foo',
			homepage: null,
			description: null,
			donate: null
		});
	});
});
