import { describe, expect, it } from 'vitest';
import type { CuratedApp } from '$lib/bridge';
import { cleanEntry, keptRows } from './catalog-entry';

const entry = (fields: Partial<CuratedApp>): CuratedApp => ({ id: 'Git.Git', source: 'winget', ...fields });

describe('a catalog entry as a save keeps it', () => {
	const cases: [string, Partial<CuratedApp>, Partial<CuratedApp>][] = [
		[
			'texts trimmed, blank ones dropped',
			{ name: '  Git ', description: '   ', homepage: ' https://git.example ' },
			{ name: 'Git', description: null, homepage: 'https://git.example' }
		],
		[
			'missing texts are null',
			{},
			{ name: null, description: null, homepage: null, icon: null, donate: null, releaseNotes: null }
		],
		[
			'tags trimmed, empty and repeated ones dropped',
			{ tags: [' free', 'vcs ', '', 'free'] },
			{ tags: ['free', 'vcs'] }
		],
		['an alternate without an id goes', { alternates: [{ source: 'scoop', id: ' ' }] }, { alternates: [] }],
		[
			'a local row keeps an empty id',
			{ alternates: [{ source: 'local', id: '' }] },
			{ alternates: [{ source: 'local', id: '' }] }
		],
		[
			'a repeated source keeps its first row',
			{
				alternates: [
					{ source: 'winget', id: 'Other' },
					{ source: 'choco', id: ' git ' }
				]
			},
			{ alternates: [{ source: 'choco', id: 'git' }] }
		],
		[
			'an empty first row gives way to the next',
			{ id: ' ', alternates: [{ source: 'scoop', id: 'git' }] },
			{ source: 'scoop', id: 'git', alternates: [] }
		],
		['no row at all keeps the source', { id: '', source: 'choco' }, { source: 'choco', id: '', alternates: [] }],
		['custom is true or false', { custom: undefined }, { custom: false }]
	];
	it.each(cases)('%s', (_, fields, expected) => {
		expect(cleanEntry(entry(fields))).toMatchObject(expected);
	});

	it('keeps the same rows whether the rows come from a form or an entry', () => {
		const rows = [
			{ source: 'winget' as const, id: ' Git.Git ' },
			{ source: 'scoop' as const, id: '' },
			{ source: 'winget' as const, id: 'Again' }
		];
		const [first, ...alternates] = rows;
		expect(keptRows(rows)).toEqual([{ source: 'winget', id: 'Git.Git' }]);
		expect(cleanEntry({ ...first, alternates })).toMatchObject({ id: 'Git.Git', alternates: [] });
	});
});
