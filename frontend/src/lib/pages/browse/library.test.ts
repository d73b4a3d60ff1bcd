import { makePackage } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { CuratedFile, Package } from '$lib/bridge';
import {
	alsoViaMap,
	catalogDetails,
	groupCounts,
	libraryIndex,
	listedPackages,
	rowDescription,
	sameRowsOr,
	sortedByName
} from './library';

const pkg = (source: Package['source'], id: string, name: string, version: string | null = null): Package =>
	makePackage({ source, id, name, version });

// A small stand-in for the grouping: registry entries are "other", the rest by source.
const groupOf = (p: Package) => (p.id.toLowerCase().startsWith('arp\\') ? 'other' : p.source);
const groups = [
	{ key: 'winget', label: 'winget', managed: true },
	{ key: 'scoop', label: 'Scoop', managed: true },
	{ key: 'choco', label: 'Chocolatey', managed: true },
	{ key: 'other', label: 'Other apps', managed: false }
];
const managed = new Set(groups.filter((g) => g.managed).map((g) => g.key));

const installed = [
	pkg('winget', 'Git.Git', 'Git', '2.45.0'),
	pkg('scoop', 'git', ' git '),
	pkg('winget', 'ARP\\Machine\\X64\\Zed', 'Zed'),
	pkg('winget', 'Zed.Zed', 'Zed', '1.0'),
	pkg('choco', 'vlc', 'VLC', '3.0'),
	pkg('winget', 'ARP\\Machine\\X64\\Bare', 'bare')
];

describe('library groups and hidden apps', () => {
	it('counts the groups in table order, without hidden apps or empty groups', () => {
		const hidden = new Set(['choco:vlc']);
		expect(groupCounts(installed, hidden, groupOf, groups).map(({ group, count }) => [group.key, count])).toEqual([
			['winget', 2],
			['scoop', 1],
			['other', 2]
		]);
	});

	it.each([
		[
			'everything visible, by name',
			{ filter: '', group: 'all', showHidden: false },
			[' git ', 'bare', 'Git', 'Zed', 'Zed']
		],
		[
			'hidden shown again',
			{ filter: '', group: 'all', showHidden: true },
			[' git ', 'bare', 'Git', 'VLC', 'Zed', 'Zed']
		],
		['filter on name or id, trimmed', { filter: '  ZED.z ', group: 'all', showHidden: false }, ['Zed']],
		['blank filter filters nothing', { filter: '  ', group: 'other', showHidden: false }, ['bare', 'Zed']],
		['one group', { filter: '', group: 'winget', showHidden: true }, ['Git', 'Zed']]
	])('lists %s', (_, options, names) => {
		const rows = listedPackages(libraryIndex(sortedByName(installed)), {
			...options,
			hidden: new Set(['choco:vlc']),
			groupOf
		});
		expect(rows.map((p) => p.name)).toEqual(names);
	});
});

describe('the rows kept across keys', () => {
	const [a, b, c] = installed;
	it.each([
		['the same packages in order', [a, b], true],
		['the same packages in another order', [b, a], false],
		['one package more', [a, b, c], false],
		['one package fewer', [a], false]
	])('keeps the previous list for %s only', (_, next, kept) => {
		const previous = [a, b];
		expect(sameRowsOr(previous, next) === previous).toBe(kept);
	});
});

describe('row descriptions', () => {
	const catalog: CuratedFile = {
		version: 1,
		categories: [
			{
				id: 'media',
				title: 'Media',
				apps: [
					{
						id: 'VideoLAN.VLC',
						source: 'winget',
						description: 'Plays media',
						tags: ['free'],
						alternates: [{ source: 'choco', id: 'VLC' }]
					},
					{
						id: 'Later',
						source: 'winget',
						description: 'Later wins',
						tags: [],
						alternates: [{ source: 'choco', id: 'vlc' }]
					}
				]
			}
		]
	};
	const details = catalogDetails(catalog);
	const via = alsoViaMap(installed, groupOf, managed);

	it('takes the catalog description and tags for the package key, a later app overwriting', () => {
		expect(details.get('choco:vlc')).toEqual({ description: 'Later wins', tags: ['free'] });
		expect(catalogDetails(null).size).toBe(0);
	});

	it.each([
		['catalog description', pkg('choco', 'vlc', 'VLC', '3.0'), 'Later wins'],
		[
			'id and version, also via the other manager',
			pkg('winget', 'Git.Git', 'Git', '2.45.0'),
			'Git.Git · 2.45.0 · also via scoop'
		],
		['the Scoop side names winget', pkg('scoop', 'git', ' git '), 'git · also via winget'],
		['registry entries do not count towards the map', pkg('winget', 'Zed.Zed', 'Zed', '1.0'), 'Zed.Zed · 1.0'],
		[
			'no version, no catalog entry: the id alone',
			pkg('winget', 'ARP\\Machine\\X64\\Bare', 'bare'),
			'ARP\\Machine\\X64\\Bare'
		]
	])('%s', (_, row, text) => {
		expect(rowDescription(row, details, via)).toBe(text);
	});
});
