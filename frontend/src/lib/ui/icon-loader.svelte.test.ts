import { beforeEach, describe, expect, it, vi } from 'vitest';

// `app_icon` answers are handed over by the test, one per call, in call order.
const fake = vi.hoisted(() => ({
	answers: [] as { resolve: (icon: string | null) => void; args: Record<string, unknown> }[]
}));

// The stores below load at import, so the host answers before any test starts.
const host = await vi.hoisted(async () => {
	const { FakeHost } = await import('$lib/testing/fake-host');
	const { deferred } = await import('$lib/testing/deferred');
	const host = new FakeHost();
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('clear_icon_cache').mockResolvedValue(null);
	host.command('app_icon').mockImplementation((args) => {
		const answer = deferred<string | null>();
		fake.answers.push({ resolve: answer.resolve, args });
		return answer.promise;
	});
	return host;
});
vi.mock('$lib/bridge/instance', () => host.instance());

import { icons } from '$lib/stores/icons.svelte';
import { IconLoader } from './icon-loader.svelte';

const query = (fields: Partial<Parameters<IconLoader['load']>[0]> = {}) => ({
	enabled: true,
	source: 'winget' as const,
	id: 'Git.Git',
	homepage: 'https://git-scm.com',
	steamGridKey: () => '',
	gameName: null,
	...fields
});
const settle = () => new Promise((done) => setTimeout(done, 0));

beforeEach(() => {
	fake.answers = [];
});

describe('IconLoader', () => {
	it('asks nothing while icons are off or the app is unknown', async () => {
		const loader = new IconLoader();
		for (const fields of [{ enabled: false }, { source: null }, { id: null }, { id: '' }]) {
			loader.load(query(fields));
			expect([loader.loading, loader.image]).toEqual([false, null]);
		}
		await settle();
		expect(fake.answers).toEqual([]);
	});

	it('shows the skeleton, then the answer', async () => {
		const loader = new IconLoader();
		loader.load(query({ id: 'Shown.App', steamGridKey: () => 'k3y' }));
		expect(loader.loading).toBe(true);
		await vi.waitFor(() => expect(fake.answers).toHaveLength(1));
		expect(fake.answers[0].args).toMatchObject({ id: 'Shown.App', steamgridKey: 'k3y' });
		fake.answers[0].resolve('data:image/png;base64,AA==');
		await settle();
		expect([loader.loading, loader.image]).toEqual([false, 'data:image/png;base64,AA==']);
	});

	it('drops an answer for inputs that changed meanwhile', async () => {
		const loader = new IconLoader();
		loader.load(query({ id: 'First.App' }));
		loader.load(query({ id: 'Second.App' }));
		await vi.waitFor(() => expect(fake.answers).toHaveLength(2));
		fake.answers[1].resolve('data:second');
		fake.answers[0].resolve('data:first');
		await settle();
		expect(loader.image).toBe('data:second');
	});

	it('drops an answer asked for before the icon cache was cleared, for the same app', async () => {
		const loader = new IconLoader();
		loader.load(query({ id: 'Cleared.App' }));
		await vi.waitFor(() => expect(fake.answers).toHaveLength(1));
		await icons.clearCache();
		// The icon asks again, as every icon does when the cache version changes.
		loader.load(query({ id: 'Cleared.App' }));
		await vi.waitFor(() => expect(fake.answers).toHaveLength(2));
		fake.answers[0].resolve('data:stale');
		await settle();
		expect([loader.loading, loader.image]).toEqual([true, null]);
		fake.answers[1].resolve(null);
		await settle();
		expect([loader.loading, loader.image]).toEqual([false, null]);
	});
});
