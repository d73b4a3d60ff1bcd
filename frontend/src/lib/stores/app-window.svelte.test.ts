import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL } from '$lib/bridge/protocol';
import { deferred } from '$lib/testing/deferred';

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
	host.shell(SHELL.windowHide).mockImplementation(() => shell.record('hide'));
	host.shell(SHELL.windowDestroy).mockImplementation(() => shell.record('destroy'));
	host.command('install').mockImplementation(() => shell.running);
}

const settings = vi.hoisted(() => ({
	closeToTray: false,
	askCloseToTray: true,
	notifyOperations: false
}));
vi.mock('$lib/stores/settings.svelte', () => ({
	settings: Object.assign(settings, {
		set: <K extends keyof typeof settings>(key: K, value: (typeof settings)[K]) => (settings[key] = value)
	})
}));

type Queue = (typeof import('./queue.svelte'))['queue'];
let appWindow: (typeof import('./app-window.svelte'))['appWindow'];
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
	const run = deferred<number>();
	shell.running = run.promise;
	const pending = queue.pending;
	void queue.enqueue({ title: 'Install Foo', request: { kind: 'install', source: 'winget', id: 'Foo' } });
	await vi.waitFor(() => expect(queue.pending).toBe(pending + 1));
	return () => run.resolve(0);
}

beforeEach(async () => {
	vi.resetModules();
	host.reset();
	answerCommands();
	shell.calls = [];
	Object.assign(settings, { closeToTray: false, askCloseToTray: true });
	appWindow = (await import('./app-window.svelte')).appWindow;
	queue = (await import('./queue.svelte')).queue;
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
		appWindow.handleCloseRequest(request);
		expect(request.defaultPrevented).toBe(prevented);
		expect(appWindow.closePromptOpen).toBe(prompt);
		expect(shell.calls).toEqual(calls);
	});

	it("follows the shell's close requests once installed, however often it is installed", async () => {
		settings.closeToTray = true;
		appWindow.installCloseHandler();
		appWindow.installCloseHandler();
		await vi.waitFor(() => expect(host.listening('marl://close-requested')).toBe(true));
		host.emit('marl://close-requested', null);
		await vi.waitFor(() => expect(shell.calls).toEqual([['hide']]));
		await flush();
		expect(shell.calls).toEqual([['hide']]);

		settings.closeToTray = false;
		host.emit('marl://close-requested', null);
		await vi.waitFor(() => expect(appWindow.closePromptOpen).toBe(true));
	});

	it('asks before a close that would end running work, and quits only when told to', async () => {
		settings.askCloseToTray = false;
		const finish = await busy();
		const first = closeRequest();
		appWindow.handleCloseRequest(first);
		expect(first.defaultPrevented).toBe(true);
		expect(confirm.confirmation.request?.options.title).toBe('1 operation is still running. Quit anyway?');
		confirm.confirmation.request!.answer({ ok: false, remember: false });
		await flush();
		expect(shell.calls).toEqual([]);

		appWindow.handleCloseRequest(closeRequest());
		confirm.confirmation.request!.answer({ ok: true, remember: false });
		await flush();
		expect(shell.calls).toEqual([['destroy']]);
		finish();
	});
});

describe('the close prompt', () => {
	it('"Minimize to tray" turns closeToTray on, and the box stops the asking', () => {
		appWindow.handleCloseRequest(closeRequest());
		appWindow.minimizeToTray(false);
		expect(settings).toMatchObject({ closeToTray: true, askCloseToTray: true });
		expect(appWindow.closePromptOpen).toBe(false);
		appWindow.minimizeToTray(true);
		expect(settings.askCloseToTray).toBe(false);
		expect(shell.calls).toEqual([['hide'], ['hide']]);
	});

	it('"Quit Marl" quits at once when nothing runs', async () => {
		await appWindow.quitFromPrompt(true);
		expect(settings.askCloseToTray).toBe(false);
		expect(shell.calls).toEqual([['destroy']]);
	});

	it('"Quit Marl" over running work asks first; declining changes nothing', async () => {
		const finish = await busy();
		await busy();
		const quitting = appWindow.quitFromPrompt(true);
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
