import { beforeEach, describe, expect, it, vi } from 'vitest';

let modals: typeof import('./modals.svelte');

beforeEach(async () => {
	vi.resetModules();
	modals = await import('./modals.svelte');
});

function press(key: string) {
	return { key, preventDefault: vi.fn(), stopPropagation: vi.fn() } as unknown as KeyboardEvent & {
		preventDefault: ReturnType<typeof vi.fn>;
		stopPropagation: ReturnType<typeof vi.fn>;
	};
}

describe('the modal stack', () => {
	it('gives Escape and Tab to the dialog that opened last, whatever was mounted first', () => {
		const keys: string[] = [];
		const closePrompt = modals.openModal('close-prompt', (event) => keys.push(`prompt ${event.key}`));
		const closeHelp = modals.openModal('shortcuts', (event) => keys.push(`help ${event.key}`));
		expect(modals.topModal()).toBe('shortcuts');
		expect(modals.modalLayer('shortcuts')).toBeGreaterThan(modals.modalLayer('close-prompt'));

		const escape = press('Escape');
		modals.routeModalKey(escape);
		modals.routeModalKey(press('Tab'));
		expect(keys).toEqual(['help Escape', 'help Tab']);
		expect(escape.preventDefault).toHaveBeenCalled();
		expect(escape.stopPropagation).toHaveBeenCalled();

		closeHelp();
		modals.routeModalKey(press('Escape'));
		expect(keys.at(-1)).toBe('prompt Escape');
		closePrompt();
		expect(modals.topModal()).toBeNull();
	});

	it('keeps the top dialog when one under it goes, and leaves other keys and an empty stack alone', () => {
		const keys: string[] = [];
		const closeConfirm = modals.openModal('confirm', (event) => keys.push(`confirm ${event.key}`));
		modals.openModal('close-prompt', (event) => keys.push(`prompt ${event.key}`));
		closeConfirm();
		expect(modals.topModal()).toBe('close-prompt');

		const enter = press('Enter');
		modals.routeModalKey(enter);
		expect(keys).toEqual([]);
		expect(enter.stopPropagation).not.toHaveBeenCalled();
		modals.routeModalKey(press('Escape'));
		expect(keys).toEqual(['prompt Escape']);
	});

	it('routes nothing while no dialog is open', () => {
		const escape = press('Escape');
		modals.routeModalKey(escape);
		expect(escape.preventDefault).not.toHaveBeenCalled();
		expect(escape.stopPropagation).not.toHaveBeenCalled();
	});

	it('gives Escape but not Tab to a menu or pop-over on top, and leaves the dialog under it the top dialog', () => {
		const keys: string[] = [];
		modals.openModal('confirm', (event) => keys.push(`confirm ${event.key}`));
		const closeMenu = modals.openOverlay(() => keys.push('menu closed'));
		expect(modals.topModal()).toBe('confirm');

		const tab = press('Tab');
		modals.routeModalKey(tab);
		expect(tab.stopPropagation).not.toHaveBeenCalled();
		const escape = press('Escape');
		modals.routeModalKey(escape);
		expect(keys).toEqual(['menu closed']);
		expect([escape.preventDefault, escape.stopPropagation].map((fn) => fn.mock.calls.length)).toEqual([1, 1]);

		closeMenu();
		modals.routeModalKey(press('Escape'));
		expect(keys.at(-1)).toBe('confirm Escape');
	});
});
