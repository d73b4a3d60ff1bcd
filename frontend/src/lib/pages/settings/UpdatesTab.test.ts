import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL } from '$lib/bridge/protocol';

// The updater finds 1.2.0, and its download never ends; an install of an app runs until the
// test ends, so the queue has work while it is wanted.
const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

beforeEach(() => {
	host.reset();
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('install').mockReturnValue(new Promise(() => {}));
	host
		.shell(SHELL.updaterCheck)
		.mockResolvedValue({ version: '1.2.0', currentVersion: '1.1.0', date: null, body: null });
	host.shell(SHELL.updaterDownloadAndInstall).mockReturnValue(new Promise(() => {}));
	vi.resetModules();
});

describe('the Marl updates group', () => {
	it.each([
		{ waiting: true, says: true },
		{ waiting: false, says: false }
	])('while downloading, waiting for the queue $waiting: the reason shown $says', async ({ waiting, says }) => {
		// Svelte's renderer comes from the same fresh module graph as the component.
		const { render } = await import('svelte/server');
		const { default: UpdatesTab } = await import('./UpdatesTab.svelte');
		const { updater, UPDATER_WAITING_TEXT } = await import('$lib/stores/updater.svelte');
		const { queue } = await import('$lib/stores/queue.svelte');
		if (waiting) {
			void queue.enqueue({ title: 'Install Foo', request: { kind: 'install', source: 'winget', id: 'Foo' } });
			await vi.waitFor(() => expect(queue.pending).toBe(1));
		}
		await updater.check();
		void updater.install();
		expect([updater.phase, updater.waiting]).toEqual(['downloading', waiting]);

		const body = render(UpdatesTab, { props: { appVersion: '1.1.0' } }).body.replace(/<!--[^>]*-->/g, '');
		expect(body).toMatch(/<button[^>]*disabled[^>]*>Downloading…<\/button>/);
		const shown = new RegExp(`role="status"[^>]*>${UPDATER_WAITING_TEXT}<`);
		expect(shown.test(body)).toBe(says);
	});
});
