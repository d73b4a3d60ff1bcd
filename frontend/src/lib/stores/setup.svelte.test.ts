import { describe, expect, it, vi } from 'vitest';
import { managerState } from './setup.svelte';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

describe('managerState', () => {
	const MODULE = 'Optional: install the WinGet PowerShell module for faster results';
	it.each([
		['unknown', undefined, { kind: 'label', text: 'not installed' }],
		['available', { available: true, needsSetup: false, detail: null }, { kind: 'label', text: 'available' }],
		[
			'missing',
			{ available: false, needsSetup: false, detail: 'winget is not available' },
			{ kind: 'install', available: false, detail: null }
		],
		[
			'needs set-up',
			{ available: true, needsSetup: true, detail: MODULE },
			{ kind: 'install', available: true, detail: MODULE }
		]
	] as const)('%s', (_name, status, shown) => {
		expect(managerState(status)).toEqual(shown);
	});
});

describe('manager set-ups', () => {
	// Each set-up runs until the test ends it with an exit code.
	const ends = new Map<string, (code: number) => void>();

	async function start() {
		vi.resetModules();
		host.reset();
		ends.clear();
		host.listen.mockResolvedValue();
		host.command('get_steamgrid_key').mockResolvedValue(null);
		host.command('detect_managers').mockResolvedValue([]);
		host
			.command('bootstrap_manager')
			.mockImplementation(({ source }) => new Promise<number>((end) => ends.set(source, end)));
		const { managerSetups } = await import('./setup.svelte');
		const { queue } = await import('./queue.svelte');
		return { setups: managerSetups, queue };
	}
	const titles = (queue: { operations: readonly { title: string }[] }) => queue.operations.map((op) => op.title);

	it('never queues the same set-up twice while it waits', async () => {
		const { setups, queue } = await start();
		const first = setups.start('choco', 'Chocolatey');
		const again = setups.start('choco', 'Chocolatey');
		await vi.waitFor(() => expect(ends.has('choco')).toBe(true));
		expect(titles(queue)).toEqual(['Set up Chocolatey']);
		await again;
		expect(setups.busy('choco')).toBe(true);
		ends.get('choco')!(0);
		await first;
		expect(setups.busy('choco')).toBe(false);
		expect(host.command('bootstrap_manager')).toHaveBeenCalledTimes(1);
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(1);
	});

	it('keeps each row working until its own set-up ends, failed or not', async () => {
		const { setups } = await start();
		const choco = setups.start('choco', 'Chocolatey');
		const scoop = setups.start('scoop', 'Scoop');
		expect(setups.pending).toEqual(['choco', 'scoop']);
		await vi.waitFor(() => expect(ends.has('choco')).toBe(true));
		ends.get('choco')!(1);
		await choco;
		expect(setups.busy('choco')).toBe(false);
		expect(setups.busy('scoop')).toBe(true);
		await vi.waitFor(() => expect(ends.has('scoop')).toBe(true));
		ends.get('scoop')!(0);
		await scoop;
		expect(setups.pending).toEqual([]);
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(2);
	});
});
