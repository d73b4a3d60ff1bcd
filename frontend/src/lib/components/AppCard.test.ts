import { describe, expect, it, vi } from 'vitest';
import { render } from 'svelte/server';

// Nothing here reaches the back-end; the settings store's start-up read answers no key.
// The settings ask for the stored key when they load, before any test starts.
const host = await vi.hoisted(async () => {
	const host = new (await import('$lib/testing/fake-host')).FakeHost();
	host.command('get_steamgrid_key').mockResolvedValue(null);
	return host;
});
vi.mock('$lib/bridge/instance', () => host.instance());

import AppCard from './AppCard.svelte';

const card = (props: Record<string, unknown>) =>
	render(AppCard, {
		props: { name: 'App', variants: [{ source: 'winget', id: 'Example.App' }], ...props }
	}).body.replace(/<!--[^>]*-->/g, '');

describe('AppCard markup', () => {
	it('draws a name that looks like markup as its characters', () => {
		const body = card({ name: '<img src=x onerror=alert(1)>', highlight: 'img' });
		expect(body).not.toContain('<img');
		expect(body).toMatch(/href="[^"]*">&lt;<mark class="hl[^"]*">img<\/mark> src=x onerror=alert\(1\)><\/a>/);
	});

	it('marks every occurrence of the search text in the name', () => {
		const body = card({ name: 'Code Codec', highlight: 'code' });
		expect(body.match(/<mark[^>]*>Code<\/mark>/g)).toHaveLength(2);
	});

	it('links to the app page with the id and the way back encoded', () => {
		const body = card({ variants: [{ source: 'scoop', id: 'extras/vlc' }], backTo: '/?view=library' });
		expect(body).toContain('href="/app/scoop/extras%2Fvlc?back=%2F%3Fview%3Dlibrary"');
	});

	it('shows the first three tags with their filter titles', () => {
		const body = card({ tags: ['a', 'b', 'c', 'd', 'e'] });
		expect(body.match(/class="chip[^"]*"/g)).toHaveLength(3);
		expect(body).toContain('title="Filter Discover by &quot;c&quot;"');
		expect(body).not.toContain('>d</button>');
	});

	const areas: [string, Record<string, unknown>, RegExp][] = [
		['an install button', {}, />Install<\/button>/],
		['"Installed"', { installed: true }, /class="installed[^"]*">Installed</],
		[
			'a split button for several variants',
			{
				allowPick: true,
				variants: [
					{ source: 'winget', id: 'A' },
					{ source: 'scoop', id: 'a' }
				]
			},
			/aria-label="Choose source"/
		],
		[
			'a selection box',
			{ selectable: true, installed: true },
			/<input type="checkbox" tabindex="-1"[^>]*aria-label="Select App"[^>]*>.*>Select</
		]
	];
	it.each(areas)('fills the action area with %s', (_, props, pattern) => {
		expect(card(props)).toMatch(pattern);
	});

	it('offers the add corner, or marks an app already in the list', () => {
		expect(card({ onAddToList: () => {} })).toContain('aria-label="Add to my list"');
		expect(card({ onAddToList: () => {}, inList: true })).toContain('aria-label="In your list"');
		expect(card({ onAddToList: () => {}, selectable: true })).not.toContain('Add to my list');
	});
});
