import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL } from '$lib/bridge/protocol';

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

const settings = vi.hoisted(() => ({
	closeToTray: false,
	askCloseToTray: true,
	notifyUpdates: false,
	notifyOperations: false
}));
vi.mock('$lib/stores/settings.svelte', () => ({
	settings,
	setCloseToTray: (value: boolean) => (settings.closeToTray = value),
	setAskCloseToTray: (value: boolean) => (settings.askCloseToTray = value)
}));

// The frame's stores, tested together as the layout uses them.
type Frame = typeof import('./window.svelte');
type Queue = typeof import('./queue.svelte');
let frame: Frame;
let queue: Queue;
let confirm: typeof import('./confirm.svelte');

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
	frame = await import('./window.svelte');
	queue = await import('./queue.svelte');
	confirm = await import('./confirm.svelte');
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
