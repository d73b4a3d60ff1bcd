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

import UpdatesTab from './UpdatesTab.svelte';
import { updaterPhase, updaterWaiting, UPDATER_WAITING_TEXT } from '$lib/stores/updater.svelte';

const drawn = () => render(UpdatesTab, { props: { appVersion: '1.2.0' } }).body.replace(/<!--[^>]*-->/g, '');

describe('the Marl updates group', () => {
	it.each([
		{ waiting: true, says: true },
		{ waiting: false, says: false }
	])('while downloading, waiting for the queue $waiting: the reason shown $says', ({ waiting, says }) => {
		updaterPhase.current = 'downloading';
		updaterWaiting.current = waiting;
		const body = drawn();
		expect(body).toMatch(/<button[^>]*disabled[^>]*>Downloading…<\/button>/);
		const shown = new RegExp(`role="status"[^>]*>${UPDATER_WAITING_TEXT}<`);
		expect(shown.test(body)).toBe(says);
	});
});
