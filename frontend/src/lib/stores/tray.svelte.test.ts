import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

const settings = vi.hoisted(() => ({ notifyUpdates: false }));
vi.mock('$lib/stores/settings.svelte', () => ({ settings }));

let tray: (typeof import('./tray.svelte'))['tray'];
const shell = {
	calls: [] as unknown[][],
	record(...call: unknown[]) {
		shell.calls.push(call);
		return Promise.resolve(null);
	}
};

beforeEach(async () => {
	vi.resetModules();
	host.reset();
	shell.calls = [];
	settings.notifyUpdates = false;
	host.command('notify').mockImplementation(({ title, body }) => shell.record('notify', title, body));
	host.command('set_update_count').mockImplementation(({ count }) => shell.record('set_update_count', count));
	tray = (await import('./tray.svelte')).tray;
});

describe('the update count', () => {
	it('goes to the tray every time and notifies on each rise', () => {
		settings.notifyUpdates = true;
		for (const count of [3, 3, 1, 2, 0]) tray.showUpdateCount(count);
		expect(shell.calls).toEqual([
			['set_update_count', 3],
			['notify', 'Updates available', '3 updates ready to install in Marl.'],
			['set_update_count', 3],
			['set_update_count', 1],
			['set_update_count', 2],
			['notify', 'Updates available', '2 updates ready to install in Marl.'],
			['set_update_count', 0]
		]);
	});

	it('says "update" for one, and stays quiet while notifyUpdates is off', () => {
		tray.showUpdateCount(2);
		settings.notifyUpdates = true;
		tray.showUpdateCount(1);
		tray.showUpdateCount(0);
		tray.showUpdateCount(1);
		expect(shell.calls.filter((call) => call[0] === 'notify')).toEqual([
			['notify', 'Updates available', '1 update ready to install in Marl.']
		]);
	});
});
