import { describe, expect, it } from 'vitest';
import type { Package } from '$lib/bridge';
import { deferred } from '$lib/testing/deferred';
import { AppDetails } from './details.svelte';

const pkg = (name: string) => ({ name }) as Package;

describe('AppDetails', () => {
	it('lets only the newest request end the loading and show its answer', async () => {
		const details = new AppDetails();
		const first = deferred<Package | null>();
		const second = deferred<Package | null>();
		const firstDone = details.load(() => first.promise);
		const secondDone = details.load(() => second.promise);

		first.resolve(pkg('old'));
		await firstDone;
		expect(details.loading).toBe(true);
		expect(details.details).toBeNull();

		second.resolve(pkg('new'));
		await secondDone;
		expect(details.loading).toBe(false);
		expect(details.details?.name).toBe('new');
	});

	it('drops an answer that arrives after a clear', async () => {
		const details = new AppDetails();
		const late = deferred<Package | null>();
		const done = details.load(() => late.promise);
		details.clear();
		late.resolve(pkg('late'));
		await done;
		expect(details.details).toBeNull();
		expect(details.loading).toBe(false);
	});

	it('treats a failure as no details', async () => {
		const details = new AppDetails();
		const failing = deferred<Package | null>();
		const done = details.load(() => failing.promise);
		failing.reject('winget failed');
		await done;
		expect(details.details).toBeNull();
		expect(details.loading).toBe(false);
	});
});
