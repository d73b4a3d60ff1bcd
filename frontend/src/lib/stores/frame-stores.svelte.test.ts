import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL } from '$lib/bridge/protocol';
import { themeAttributes } from '$lib/model/theme';

const shell = vi.hoisted(() => ({
	calls: [] as unknown[][],
	/** What the queued operation answers. */
	running: Promise.resolve(0),
	record(...call: unknown[]) {
		shell.calls.push(call);
		return Promise.resolve(null);
	}
}));

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

function answerCommands() {
	host.command('notify').mockImplementation(({ title, body }) => shell.record('notify', title, body));
	host.command('set_update_count').mockImplementation(({ count }) => shell.record('set_update_count', count));
	host.shell(SHELL.windowHide).mockImplementation(() => shell.record('hide'));
	host.shell(SHELL.windowDestroy).mockImplementation(() => shell.record('destroy'));
	host.command('install').mockImplementation(() => shell.running);
}
vi.mock('$app/navigation', () => ({ goto: (path: string) => shell.record('goto', path) }));

const settings = vi.hoisted(() => ({
	closeToTray: false,
	askCloseToTray: true,
	notifyUpdates: false,
	notifyOperations: false
}));
vi.mock('$lib/stores/settings.svelte', () => ({
	settings: Object.assign(settings, {
		set: <K extends keyof typeof settings>(key: K, value: (typeof settings)[K]) => (settings[key] = value)
	})
}));

// The frame's stores, tested together as the layout uses them.
type Frame = typeof import('./window.svelte') &
	typeof import('./shortcuts.svelte') &
	typeof import('./browse-view.svelte') &
	typeof import('./theme.svelte');
type Queue = (typeof import('./queue.svelte'))['queue'];
let frame: Frame;
let queue: Queue;
let confirm: typeof import('./confirm.svelte');
let modals: typeof import('./modals.svelte');

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function closeRequest() {
	let prevented = false;
	return {
		preventDefault: () => (prevented = true),
		get defaultPrevented() {
			return prevented;
		}
	};
}

/** Queues an operation that runs until the test ends it. */
async function busy() {
	let finish!: (code: number) => void;
	shell.running = new Promise((done) => (finish = done));
	void queue.enqueue({ title: 'Install Foo', request: { kind: 'install', source: 'winget', id: 'Foo' } });
	await flush();
	return () => finish(0);
}

beforeEach(async () => {
	vi.resetModules();
	host.reset();
	answerCommands();
	shell.calls = [];
	Object.assign(settings, { closeToTray: false, askCloseToTray: true, notifyUpdates: false });
	frame = {
		...(await import('./window.svelte')),
		...(await import('./shortcuts.svelte')),
		...(await import('./browse-view.svelte')),
		...(await import('./theme.svelte'))
	};
	queue = (await import('./queue.svelte')).queue;
	confirm = await import('./confirm.svelte');
	modals = await import('./modals.svelte');
});

describe('closing the window', () => {
	it.each([
		{ name: 'to the tray', closeToTray: true, ask: true, prevented: true, prompt: false, calls: [['hide']] },
		{ name: 'with the prompt', closeToTray: false, ask: true, prevented: true, prompt: true, calls: [] },
		{ name: 'straight away', closeToTray: false, ask: false, prevented: false, prompt: false, calls: [] }
	])('$name', ({ closeToTray, ask, prevented, prompt, calls }) => {
		Object.assign(settings, { closeToTray, askCloseToTray: ask });
		const request = closeRequest();
		frame.handleCloseRequest(request);
		expect(request.defaultPrevented).toBe(prevented);
		expect(frame.closePromptOpen.current).toBe(prompt);
		expect(shell.calls).toEqual(calls);
	});

	it('asks before a close that would end running work, and quits only when told to', async () => {
		settings.askCloseToTray = false;
		const finish = await busy();
		const first = closeRequest();
		frame.handleCloseRequest(first);
		expect(first.defaultPrevented).toBe(true);
		expect(confirm.confirmation.request?.options.title).toBe('1 operation is still running. Quit anyway?');
		confirm.confirmation.request!.answer({ ok: false, remember: false });
		await flush();
		expect(shell.calls).toEqual([]);

		frame.handleCloseRequest(closeRequest());
		confirm.confirmation.request!.answer({ ok: true, remember: false });
		await flush();
		expect(shell.calls).toEqual([['destroy']]);
		finish();
	});
});

describe('the close prompt', () => {
	it('"Minimize to tray" turns closeToTray on, and the box stops the asking', () => {
		frame.closePromptOpen.current = true;
		frame.minimizeToTray(false);
		expect(settings).toMatchObject({ closeToTray: true, askCloseToTray: true });
		expect(frame.closePromptOpen.current).toBe(false);
		frame.minimizeToTray(true);
		expect(settings.askCloseToTray).toBe(false);
		expect(shell.calls).toEqual([['hide'], ['hide']]);
	});

	it('"Quit Marl" quits at once when nothing runs', async () => {
		await frame.quitFromPrompt(true);
		expect(settings.askCloseToTray).toBe(false);
		expect(shell.calls).toEqual([['destroy']]);
	});

	it('"Quit Marl" over running work asks first; declining changes nothing', async () => {
		const finish = await busy();
		await busy();
		const quitting = frame.quitFromPrompt(true);
		expect(confirm.confirmation.request?.options).toMatchObject({
			title: '2 operations are still running. Quit anyway?',
			danger: true
		});
		confirm.confirmation.request!.answer({ ok: false, remember: false });
		await quitting;
		expect(settings.askCloseToTray).toBe(true);
		expect(shell.calls).toEqual([]);
		finish();
	});
});

describe('the update count', () => {
	it('goes to the tray every time and notifies on each rise', () => {
		settings.notifyUpdates = true;
		for (const count of [3, 3, 1, 2, 0]) frame.followUpdateCount(count);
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
		frame.followUpdateCount(2);
		settings.notifyUpdates = true;
		frame.followUpdateCount(1);
		frame.followUpdateCount(0);
		frame.followUpdateCount(1);
		expect(shell.calls.filter((call) => call[0] === 'notify')).toEqual([
			['notify', 'Updates available', '1 update ready to install in Marl.']
		]);
	});
});

describe('shortcuts', () => {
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
		frame.handleShortcutKey(pressed as unknown as KeyboardEvent, navigate, () => at);
		await flush();
		expect(frame.browseView.view).toBe(view);
		expect(frame.shortcutsOpen.current).toBe(help);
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
		frame.handleShortcutKey(pressed as unknown as KeyboardEvent);
		expect(frame.shortcutsOpen.current).toBe(help);
		expect(pressed.preventDefault).toHaveBeenCalledTimes(help ? 1 : 0);
	});

	it('"?" leaves the help shut while another dialog is open, and closes it from its own top', () => {
		const closeConfirm = modals.openModal('confirm', () => undefined);
		const pressed = key({ key: '?' });
		frame.handleShortcutKey(pressed as unknown as KeyboardEvent);
		expect(frame.shortcutsOpen.current).toBe(false);
		expect(pressed.preventDefault).not.toHaveBeenCalled();
		closeConfirm();

		frame.handleShortcutKey(key({ key: '?' }) as unknown as KeyboardEvent);
		expect(frame.shortcutsOpen.current).toBe(true);
		modals.openModal('shortcuts', () => undefined);
		frame.handleShortcutKey(key({ key: '?' }) as unknown as KeyboardEvent);
		expect(frame.shortcutsOpen.current).toBe(false);
	});

	it('switches the view at once on "/", and not at all when leaving a page was refused', async () => {
		const navigate = vi.fn(async () => undefined);
		frame.handleShortcutKey(key({ key: '2', ctrlKey: true }) as unknown as KeyboardEvent, navigate, () => '/');
		expect(frame.browseView.view).toBe('library');
		expect(navigate).not.toHaveBeenCalled();

		frame.handleShortcutKey(key({ key: '1', ctrlKey: true }) as unknown as KeyboardEvent, navigate, () => '/curated');
		await flush();
		expect(navigate).toHaveBeenCalledExactlyOnceWith('/');
		expect(frame.browseView.view).toBe('library');
	});
});

describe('theme attributes', () => {
	it.each([
		{
			mode: 'system',
			dark: true,
			accent: 'blue',
			custom: '#123456',
			out: { theme: 'dark', accent: 'blue', customProperties: {} }
		},
		{
			mode: 'system',
			dark: false,
			accent: 'aurora',
			custom: '#123456',
			out: { theme: 'light', accent: 'aurora', customProperties: {} }
		},
		{
			mode: 'light',
			dark: true,
			accent: 'custom',
			custom: '#ff0000',
			out: {
				theme: 'light',
				accent: 'custom',
				customProperties: {
					'--accent': '#ff0000',
					'--accent-hover': '#d10000',
					'--accent-contrast': '#09090b',
					'--accent-hover-contrast': '#ffffff',
					'--accent-text': '#db0000'
				}
			}
		},
		{
			mode: 'dark',
			dark: false,
			accent: 'custom',
			custom: '#ff0000',
			out: {
				theme: 'dark',
				accent: 'custom',
				customProperties: {
					'--accent': '#ff0000',
					'--accent-hover': '#ff2929',
					'--accent-contrast': '#09090b',
					'--accent-hover-contrast': '#09090b',
					'--accent-text': '#ff5e5e'
				}
			}
		},
		{
			mode: 'dark',
			dark: false,
			accent: '',
			custom: '',
			out: { theme: 'dark', accent: 'purple', customProperties: {} }
		}
	] as const)('$mode, $accent', ({ mode, dark, accent, custom, out }) => {
		expect(themeAttributes({ themeMode: mode, accent: accent as 'blue', customAccent: custom }, dark)).toEqual(out);
	});
});

describe("the system's colour scheme", () => {
	it('follows the query while followed, and a system theme turns with it', () => {
		const listeners = new Set<() => void>();
		const query = {
			matches: true,
			addEventListener: (_: string, listener: () => void) => listeners.add(listener),
			removeEventListener: (_: string, listener: () => void) => listeners.delete(listener)
		};
		Object.assign(settings, { themeMode: 'system', accent: 'blue', customAccent: '' });
		const stop = frame.theme.followSystem(query as unknown as MediaQueryList);
		expect([frame.theme.systemDark, frame.theme.attributes.theme]).toEqual([true, 'dark']);
		query.matches = false;
		for (const listener of listeners) listener();
		expect([frame.theme.systemDark, frame.theme.attributes.theme]).toEqual([false, 'light']);
		stop();
		expect(listeners.size).toBe(0);
	});
});
