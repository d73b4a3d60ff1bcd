import { describe, expect, it, vi } from 'vitest';
import { ManagerSetups, managerState } from './setup.svelte';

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

describe('ManagerSetups', () => {
	function setup() {
		const ends: ((ok: boolean) => void)[] = [];
		const titles: string[] = [];
		const reloadManagers = vi.fn(async () => undefined);
		const setups = new ManagerSetups({
			enqueue: (args) => {
				titles.push(args.title);
				return new Promise((end) => ends.push(end));
			},
			reloadManagers
		});
		return { setups, ends, titles, reloadManagers };
	}
	const tick = () => new Promise((r) => setTimeout(r, 0));

	it('never queues the same set-up twice while it waits', async () => {
		const s = setup();
		const first = s.setups.start('choco', 'Chocolatey');
		const again = s.setups.start('choco', 'Chocolatey');
		await again;
		expect(s.titles).toEqual(['Set up Chocolatey']);
		expect(s.setups.busy('choco')).toBe(true);
		s.ends[0](true);
		await first;
		expect(s.setups.busy('choco')).toBe(false);
		expect(s.reloadManagers).toHaveBeenCalledTimes(1);
	});

	it('keeps each row working until its own set-up ends, in any order', async () => {
		const s = setup();
		const choco = s.setups.start('choco', 'Chocolatey');
		const scoop = s.setups.start('scoop', 'Scoop');
		expect(s.setups.pending).toEqual(['choco', 'scoop']);
		s.ends[1](false);
		await scoop;
		expect(s.setups.busy('scoop')).toBe(false);
		expect(s.setups.busy('choco')).toBe(true);
		s.ends[0](true);
		await choco;
		await tick();
		expect(s.setups.pending).toEqual([]);
		expect(s.reloadManagers).toHaveBeenCalledTimes(2);
	});
});
