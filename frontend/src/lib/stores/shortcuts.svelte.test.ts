import { beforeEach, describe, expect, it, vi } from 'vitest';

const navigation = vi.hoisted(() => ({ goto: vi.fn() }));
vi.mock('$app/navigation', () => navigation);

let shortcuts: (typeof import('./shortcuts.svelte'))['shortcuts'];
let browseView: (typeof import('./browse-view.svelte'))['browseView'];
let modals: typeof import('./modals.svelte');

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(async () => {
	vi.resetModules();
	navigation.goto.mockReset();
	shortcuts = (await import('./shortcuts.svelte')).shortcuts;
	browseView = (await import('./browse-view.svelte')).browseView;
	modals = await import('./modals.svelte');
});

describe('the frame shortcuts', () => {
	function key(init: Partial<KeyboardEvent> & { key: string }) {
		return {
			ctrlKey: false,
			metaKey: false,
			altKey: false,
			shiftKey: false,
			target: null,
			preventDefault: vi.fn(),
			...init
		};
	}
	it.each([
		{ name: '? toggles the help', event: { key: '?' }, view: 'discover', path: null, help: true },
		{ name: 'Ctrl+1 opens Discover', event: { key: '1', ctrlKey: true }, view: 'discover', path: '/', help: false },
		{ name: 'Ctrl+2 opens the Library', event: { key: '2', ctrlKey: true }, view: 'library', path: '/', help: false },
		{
			name: 'Meta+3 opens Settings',
			event: { key: '3', metaKey: true },
			view: 'discover',
			path: '/settings',
			help: false
		},
		{
			name: 'Ctrl+Shift+2 is not a shortcut',
			event: { key: '2', ctrlKey: true, shiftKey: true },
			view: 'discover',
			path: null,
			help: false
		},
		{ name: 'a plain 2 is not a shortcut', event: { key: '2' }, view: 'discover', path: null, help: false }
	])('$name', async ({ event, view, path, help }) => {
		const pressed = key(event);
		let at = '/settings';
		const navigate = vi.fn(async (to: string) => void (at = to));
		shortcuts.handleKey(pressed as unknown as KeyboardEvent, navigate, () => at);
		await flush();
		expect(browseView.view).toBe(view);
		expect(shortcuts.helpOpen).toBe(help);
		if (path) expect(navigate).toHaveBeenCalledExactlyOnceWith(path);
		else expect(navigate).not.toHaveBeenCalled();
		expect(pressed.preventDefault).toHaveBeenCalledTimes(path || help ? 1 : 0);
	});

	it.each([
		{ on: 'a checkbox', target: { tagName: 'INPUT', type: 'checkbox' }, help: true },
		{ on: 'a switch', target: { tagName: 'BUTTON', type: 'button' }, help: true },
		{ on: 'a radio button', target: { tagName: 'INPUT', type: 'radio' }, help: true },
		{ on: 'a search field', target: { tagName: 'INPUT', type: 'search' }, help: false },
		{ on: 'an input of no type', target: { tagName: 'INPUT', type: '' }, help: false },
		{ on: 'a text area', target: { tagName: 'TEXTAREA' }, help: false },
		{ on: 'an editable element', target: { tagName: 'DIV', isContentEditable: true }, help: false }
	])('"?" on $on: help $help', ({ target, help }) => {
		const pressed = key({ key: '?', target: target as unknown as EventTarget });
		shortcuts.handleKey(pressed as unknown as KeyboardEvent);
		expect(shortcuts.helpOpen).toBe(help);
		expect(pressed.preventDefault).toHaveBeenCalledTimes(help ? 1 : 0);
	});

	it('"?" leaves the help shut while another dialog is open, and closes it from its own top', () => {
		const closeConfirm = modals.openModal('confirm', () => undefined);
		const pressed = key({ key: '?' });
		shortcuts.handleKey(pressed as unknown as KeyboardEvent);
		expect(shortcuts.helpOpen).toBe(false);
		expect(pressed.preventDefault).not.toHaveBeenCalled();
		closeConfirm();

		shortcuts.handleKey(key({ key: '?' }) as unknown as KeyboardEvent);
		expect(shortcuts.helpOpen).toBe(true);
		modals.openModal('shortcuts', () => undefined);
		shortcuts.handleKey(key({ key: '?' }) as unknown as KeyboardEvent);
		expect(shortcuts.helpOpen).toBe(false);
	});

	it('switches the view at once on "/", and not at all when leaving a page was refused', async () => {
		const navigate = vi.fn(async () => undefined);
		shortcuts.handleKey(key({ key: '2', ctrlKey: true }) as unknown as KeyboardEvent, navigate, () => '/');
		expect(browseView.view).toBe('library');
		expect(navigate).not.toHaveBeenCalled();

		shortcuts.handleKey(key({ key: '1', ctrlKey: true }) as unknown as KeyboardEvent, navigate, () => '/curated');
		await flush();
		expect(navigate).toHaveBeenCalledExactlyOnceWith('/');
		expect(browseView.view).toBe('library');
	});
});
