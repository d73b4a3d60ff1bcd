import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL } from '$lib/bridge/protocol';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

let store: typeof import('./version.svelte');

beforeEach(async () => {
	host.reset();
	vi.resetModules();
	store = await import('./version.svelte');
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('the running version', () => {
	it('is asked once for any number of readers, and again after a failed read', async () => {
		host.shell(SHELL.appVersion).mockRejectedValueOnce('Command shell:app.version not allowed by ACL');
		await Promise.all([store.runningVersion.load(), store.runningVersion.load()]);
		expect(store.runningVersion.current).toBe('');

		host.shell(SHELL.appVersion).mockResolvedValue('1.2.0');
		await Promise.all([store.runningVersion.load(), store.runningVersion.load()]);
		await store.runningVersion.load();
		expect(store.runningVersion.current).toBe('1.2.0');
		expect(host.shell(SHELL.appVersion)).toHaveBeenCalledTimes(2);
	});
});
