import { describe, expect, it } from 'vitest';
import type { Package } from '$lib/bridge';
import { AppDetails } from './details.svelte';

function deferred() {
	let settle!: (value: Package | null) => void;
	let fail!: (reason: unknown) => void;
	const promise = new Promise<Package | null>((resolve, reject) => {
		settle = resolve;
		fail = reject;
	});
	return { promise, settle, fail };
}

const pkg = (name: string) => ({ name }) as Package;

describe('AppDetails', () => {
	it('lets only the newest request end the loading and show its answer', async () => {
		const details = new AppDetails();
		const first = deferred();
		const second = deferred();
		const firstDone = details.load(() => first.promise);
		const secondDone = details.load(() => second.promise);

		first.settle(pkg('old'));
		await firstDone;
		expect(details.loading).toBe(true);
		expect(details.details).toBeNull();

		second.settle(pkg('new'));
		await secondDone;
		expect(details.loading).toBe(false);
		expect(details.details?.name).toBe('new');
	});

	it('drops an answer that arrives after a clear', async () => {
		const details = new AppDetails();
		const late = deferred();
		const done = details.load(() => late.promise);
		details.clear();
		late.settle(pkg('late'));
		await done;
		expect(details.details).toBeNull();
		expect(details.loading).toBe(false);
	});

	it('treats a failure as no details', async () => {
		const details = new AppDetails();
		const failing = deferred();
		const done = details.load(() => failing.promise);
		failing.fail('winget failed');
		await done;
		expect(details.details).toBeNull();
		expect(details.loading).toBe(false);
	});
});
