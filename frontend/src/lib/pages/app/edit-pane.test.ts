import { makeCuratedApp } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { CuratedApp, CuratedFile } from '$lib/bridge';
import { NO_CATEGORY, NO_SOURCE, formFor, newSourceRow, removeEntry, saveEdit } from './edit-pane';
import { keptRows } from '$lib/model/catalog-entry';

const app = (id: string, extra: Partial<CuratedApp> = {}): CuratedApp => makeCuratedApp({ id, custom: true, ...extra });

function catalog(): CuratedFile {
	return {
		version: 3,
		categories: [
			{
				id: 'dev',
				title: 'Developer Tools',
				apps: [
					app('Git.Git', { name: 'Git', tags: ['free', 'open source'], alternates: [{ source: 'scoop', id: 'git' }] }),
					app('Other.App'),
					app('git.git', { name: 'Duplicate' })
				]
			},
			{ id: 'media', title: 'Media', apps: [app('VideoLAN.VLC')] }
		]
	};
}

describe('the edit form', () => {
	it('loads the first match of the trimmed, lower-cased id', () => {
		expect(formFor(catalog(), 'winget', ' GIT.git ')).toEqual({
			name: 'Git',
			description: '',
			homepage: '',
			icon: '',
			donate: '',
			releaseNotes: '',
			tags: 'free, open source',
			rows: [
				{ source: 'winget', id: 'Git.Git' },
				{ source: 'scoop', id: 'git' }
			],
			category: 'dev',
			custom: true
		});
		expect(formFor(catalog(), 'scoop', 'git')).toBeNull();
	});

	it('adds the first unused source, "local" once all are used', () => {
		expect(newSourceRow([{ source: 'winget', id: 'a' }])).toEqual({ source: 'scoop', id: '' });
		const all = (['winget', 'scoop', 'choco', 'msstore', 'local'] as const).map((source) => ({ source, id: 'x' }));
		expect(newSourceRow(all)).toEqual({ source: 'local', id: '' });
	});

	it('keeps the first row of each source, and a local row without an id', () => {
		expect(
			keptRows([
				{ source: 'winget', id: '  ' },
				{ source: 'scoop', id: ' main/git ' },
				{ source: 'scoop', id: 'git' },
				{ source: 'local', id: '' }
			])
		).toEqual([
			{ source: 'scoop', id: 'main/git' },
			{ source: 'local', id: '' }
		]);
	});
});

describe('saving an edit', () => {
	it('trims the fields, keeps a repeated tag once and moves the entry, every copy of it, to the end of the chosen category', () => {
		const file = catalog();
		const form = formFor(file, 'winget', 'git.git')!;
		Object.assign(form, {
			name: '  Git SCM ',
			description: ' ',
			homepage: ' https://git.example/ ',
			tags: ' free, , cli , free',
			category: 'media'
		});
		form.rows.push({ source: 'scoop', id: 'ignored' }, { source: 'choco', id: ' git ' });
		expect(saveEdit(file, 'winget', 'Git.Git', form)).toBeNull();
		expect(file.categories[0].apps.map((a) => a.id)).toEqual(['Other.App']);
		expect(file.categories[1].apps.map((a) => a.id)).toEqual(['VideoLAN.VLC', 'Git.Git']);
		expect(file.categories[1].apps[1]).toEqual({
			id: 'Git.Git',
			source: 'winget',
			name: 'Git SCM',
			description: null,
			homepage: 'https://git.example/',
			icon: null,
			alternates: [
				{ source: 'scoop', id: 'git' },
				{ source: 'choco', id: 'git' }
			],
			tags: ['free', 'cli'],
			donate: null,
			releaseNotes: null,
			custom: true
		});
	});

	it('puts an entry back at the end of its own category when the chosen one is gone', () => {
		const file = catalog();
		const form = { ...formFor(file, 'winget', 'Other.App')!, category: 'removed-meanwhile' };
		expect(saveEdit(file, 'winget', 'Other.App', form)).toBeNull();
		expect(file.categories[0].apps.map((a) => a.id)).toEqual(['Git.Git', 'git.git', 'Other.App']);
	});

	it('refuses an app without a source, and one with nowhere to go, changing nothing', () => {
		const file = catalog();
		const form = formFor(file, 'winget', 'Other.App')!;
		expect(saveEdit(file, 'winget', 'Other.App', { ...form, rows: [{ source: 'winget', id: ' ' }] })).toBe(NO_SOURCE);
		expect(saveEdit(file, 'winget', 'Gone.App', { ...form, category: 'nowhere' })).toBe(NO_CATEGORY);
		expect(file).toEqual(catalog());
	});

	it('removes every copy of the entry', () => {
		const file = catalog();
		removeEntry(file, 'winget', 'GIT.GIT');
		expect(file.categories[0].apps.map((a) => a.id)).toEqual(['Other.App']);
		expect(file.categories[1].apps).toHaveLength(1);
	});
});
