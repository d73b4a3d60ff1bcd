import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RECONNECT_DELAY_MS } from './loopback';
import type { NativeHost, PageBridge } from './protocol';

type Bridge = typeof import('./index');
type Page = typeof globalThis & { __marl_native__?: NativeHost; __marl__?: PageBridge };
const page = globalThis as Page;

// The transport is picked when the module loads, so each test loads it afresh.
async function loadBridge(): Promise<Bridge> {
	vi.resetModules();
	return import('./index');
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
	delete page.__marl_native__;
	delete page.__marl__;
	vi.unstubAllGlobals();
});

// The command functions whose argument object the types do not pin: positional arguments of one
// type that could trade places, a default, a path or key sent as given, and the command that
// "update" is sent as. The names and keys themselves are the contract test's.
const update = { version: '1.2.0', currentVersion: '0.9.1', date: null, body: null };
const commandCases: [string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>][] = [
	[
		'install of a local installer',
		(b) => b.install('local', 'C:\\Users\\me\\Downloads\\setup.exe', 'op-1'),
		'install',
		{ source: 'local', id: 'C:\\Users\\me\\Downloads\\setup.exe', opId: 'op-1' }
	],
	[
		'refetchMissingIcons with a key',
		(b) => b.refetchMissingIcons([{ source: 'winget', id: 'A.B' }], 'key-1'),
		'refetch_missing_icons',
		{ items: [{ source: 'winget', id: 'A.B' }], steamgridKey: 'key-1' }
	],
	[
		'refetchMissingIcons with an empty key',
		(b) => b.refetchMissingIcons([], ''),
		'refetch_missing_icons',
		{ items: [], steamgridKey: null }
	],
	[
		'refetchMissingIcons without a key',
		(b) => b.refetchMissingIcons([], null),
		'refetch_missing_icons',
		{ items: [], steamgridKey: null }
	],
	['uninstall', (b) => b.uninstall('choco', 'git', 'op-2'), 'uninstall', { source: 'choco', id: 'git', opId: 'op-2' }],
	['update', (b) => b.update('winget', 'A.B', 'op-3'), 'upgrade', { source: 'winget', id: 'A.B', opId: 'op-3' }],
	['notify', (b) => b.notify('Done', 'All set'), 'notify', { title: 'Done', body: 'All set' }],
	['addScoopBucket', (b) => b.addScoopBucket('extras', 'op-5'), 'add_scoop_bucket', { name: 'extras', opId: 'op-5' }],
	[
		'removeScoopBucket',
		(b) => b.removeScoopBucket('extras', 'op-6'),
		'remove_scoop_bucket',
		{ name: 'extras', opId: 'op-6' }
	],
	[
		'appIcon',
		(b) => b.appIcon('winget', 'A.B', 'https://example.test/', 'key-2', 'Game'),
		'app_icon',
		{ source: 'winget', id: 'A.B', homepage: 'https://example.test/', steamgridKey: 'key-2', gameName: 'Game' }
	],
	['setSteamGridKey', (b) => b.setSteamGridKey(' k-1 '), 'set_steamgrid_key', { key: ' k-1 ' }],
	// A queued operation's request, sent as its one command.
	...(
		[
			[{ kind: 'install', source: 'scoop', id: 'git' }, 'install', { source: 'scoop', id: 'git' }],
			[{ kind: 'update', source: 'winget', id: 'A.B' }, 'upgrade', { source: 'winget', id: 'A.B' }],
			[{ kind: 'uninstall', source: 'choco', id: 'x' }, 'uninstall', { source: 'choco', id: 'x' }],
			[{ kind: 'add-bucket', bucket: 'extras' }, 'add_scoop_bucket', { name: 'extras' }],
			[{ kind: 'remove-bucket', bucket: 'extras' }, 'remove_scoop_bucket', { name: 'extras' }],
			[{ kind: 'bootstrap', source: 'choco' }, 'bootstrap_manager', { source: 'choco' }],
			[{ kind: 'winget-sources' }, 'winget_update_sources', {}],
			[{ kind: 'scoop-update' }, 'scoop_update', {}],
			[{ kind: 'scoop-cleanup' }, 'scoop_cleanup', {}]
		] as const
	).map(([request, command, args]): [string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>] => [
		`sendOperation ${request.kind}`,
		(b) => b.sendOperation(request, 'op-10'),
		command,
		{ ...args, opId: 'op-10' }
	])
];

const shellCases: [string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>][] = [
	['windowIsMaximized', (b) => b.windowIsMaximized(), 'shell:window.is_maximized', {}],
	['windowMinimize', (b) => b.windowMinimize(), 'shell:window.minimize', {}],
	['windowToggleMaximize', (b) => b.windowToggleMaximize(), 'shell:window.toggle_maximize', {}],
	['windowClose', (b) => b.windowClose(), 'shell:window.close', {}],
	['windowHide', (b) => b.windowHide(), 'shell:window.hide', {}],
	['windowDestroy', (b) => b.windowDestroy(), 'shell:window.destroy', {}],
	['windowStartDragging', (b) => b.windowStartDragging(), 'shell:window.start_dragging', {}],
	[
		'windowStartResizeDragging',
		(b) => b.windowStartResizeDragging('SouthEast'),
		'shell:window.start_resize_dragging',
		{ direction: 'SouthEast' }
	],
	['updaterCheck', (b) => b.updaterCheck(), 'shell:updater.check', {}],
	[
		'updaterDownloadAndInstall',
		(b) => b.updaterDownloadAndInstall(update),
		'shell:updater.download_and_install',
		{ version: '1.2.0' }
	],
	['processRestart', (b) => b.processRestart(), 'shell:process.restart', {}],
	['openUrl', (b) => b.openUrl('https://example.test/'), 'shell:opener.open_url', { url: 'https://example.test/' }],
	['appVersion', (b) => b.appVersion(), 'shell:app.version', {}]
];

describe('native transport', () => {
	let call: ReturnType<typeof vi.fn<NativeHost['call']>>;

	beforeEach(() => {
		call = vi.fn<NativeHost['call']>(async () => null);
		page.__marl_native__ = { call };
	});

	const dispatch = (event: string, payload: unknown) => page.__marl__!.dispatch(event, payload);

	it.each(commandCases)('%s sends its exact argument object', async (_, run, name, args) => {
		const bridge = await loadBridge();
		await run(bridge);
		expect(call).toHaveBeenCalledTimes(1);
		expect(call.mock.calls[0][0]).toBe(name);
		expect(call.mock.calls[0][1]).toStrictEqual(args);
	});

	it.each(shellCases)('%s asks the shell by its operation name', async (_, run, name, args) => {
		const bridge = await loadBridge();
		await run(bridge);
		expect(call.mock.calls).toStrictEqual([[name, args]]);
	});

	it('answers the host value and rejects with the host value itself', async () => {
		const statuses = [{ source: 'winget', available: true, needsSetup: false, detail: null }];
		call.mockResolvedValueOnce(statuses);
		const bridge = await loadBridge();
		await expect(bridge.detectManagers()).resolves.toStrictEqual(statuses);

		for (const text of [
			'Command nope not found',
			'Command detect_managers not allowed by ACL',
			'invalid args `query` for command `search`: command search missing required key query'
		]) {
			call.mockRejectedValueOnce(text);
			await expect(bridge.invoke('search', {} as never)).rejects.toBe(text);
		}
		// A value that is not a text is not dressed up either.
		const odd = { code: 5 };
		call.mockRejectedValueOnce(odd);
		await expect(bridge.windowMinimize()).rejects.toBe(odd);
	});

	it('answers the catalog with each tag of an app once, whoever reads it', async () => {
		const app = (id: string, tags?: string[]) => ({ id, source: 'winget', tags });
		call.mockResolvedValueOnce({
			version: 1,
			categories: [
				{ id: 'tools', title: 'Tools', apps: [app('A', ['free', 'cli', 'free', 'cli']), app('B')] },
				{ id: 'tools', title: 'Tools', apps: [app('C', ['Free', 'free'])] }
			]
		});
		const bridge = await loadBridge();
		const file = await bridge.getCurated();
		expect(file.categories.map((category) => category.apps.map((entry) => entry.tags))).toStrictEqual([
			[['free', 'cli'], undefined],
			[['Free', 'free']]
		]);
	});

	it('keeps the transport it picked at load', async () => {
		const bridge = await loadBridge();
		delete page.__marl_native__;
		const fetch = vi.fn();
		vi.stubGlobal('fetch', fetch);
		await bridge.detectManagers();
		expect(call).toHaveBeenCalledTimes(1);
		expect(fetch).not.toHaveBeenCalled();
	});

	it('delivers op-log lines of every operation in order, and nothing after unlistening', async () => {
		const bridge = await loadBridge();
		dispatch('op-log', { opId: 'early', stream: 'stdout', line: 'lost' });

		const seen: string[] = [];
		const stop = await bridge.onOpLog((line) => seen.push(`${line.opId}/${line.stream}: ${line.line}`));
		expect(call.mock.calls).toStrictEqual([['shell:event.listen', { event: 'op-log' }]]);

		dispatch('op-log', { opId: 'a', stream: 'stdout', line: 'one' });
		dispatch('op-log', { opId: 'b', stream: 'stderr', line: 'two' });
		dispatch('icon-refetch-progress', { current: 0, total: 1 });
		dispatch('op-log', { opId: 'a', stream: 'stdout', line: 'three' });
		expect(seen).toStrictEqual(['a/stdout: one', 'b/stderr: two', 'a/stdout: three']);

		await stop();
		dispatch('op-log', { opId: 'a', stream: 'stdout', line: 'four' });
		expect(seen).toHaveLength(3);
		expect(call.mock.calls.at(-1)).toStrictEqual(['shell:event.unlisten', { event: 'op-log' }]);
	});

	it('registers an event with the shell once for all its handlers', async () => {
		const bridge = await loadBridge();
		const first = vi.fn();
		const second = vi.fn();
		const [stopFirst, stopSecond] = await Promise.all([
			bridge.onIconRefetchProgress(first),
			bridge.onIconRefetchProgress(second)
		]);
		dispatch('icon-refetch-progress', { current: 1, total: 3 });
		expect(first).toHaveBeenCalledWith({ current: 1, total: 3 });
		expect(second).toHaveBeenCalledWith({ current: 1, total: 3 });

		await stopFirst();
		await stopFirst();
		dispatch('icon-refetch-progress', { current: 2, total: 3 });
		expect(first).toHaveBeenCalledTimes(1);
		expect(second).toHaveBeenCalledTimes(2);
		await stopSecond();

		const names = call.mock.calls.map(([name]) => name);
		expect(names).toStrictEqual(['shell:event.listen', 'shell:event.unlisten']);
	});

	it('fails a listen the shell refuses, and keeps the handler out', async () => {
		call.mockRejectedValueOnce('Command shell:event.listen not allowed by ACL');
		const bridge = await loadBridge();
		const handler = vi.fn();
		await expect(bridge.onOpLog(handler)).rejects.toBe('Command shell:event.listen not allowed by ACL');
		dispatch('op-log', { opId: 'a', stream: 'stdout', line: 'x' });
		expect(handler).not.toHaveBeenCalled();
	});

	it('still reaches the other handlers when one throws', async () => {
		vi.useFakeTimers();
		try {
			const bridge = await loadBridge();
			const after = vi.fn();
			await bridge.onOpLog(() => {
				throw new Error('handler failed');
			});
			await bridge.onOpLog(after);
			dispatch('op-log', { opId: 'a', stream: 'stdout', line: 'x' });
			expect(after).toHaveBeenCalledTimes(1);
			// The failure is rethrown on its own turn, where the page's error overlay sees it.
			expect(() => vi.runAllTimers()).toThrow('handler failed');
		} finally {
			vi.useRealTimers();
		}
	});

	it('destroys the window on a close request unless a handler prevents it', async () => {
		const bridge = await loadBridge();
		let prevent = false;
		await bridge.onWindowCloseRequested((request) => {
			if (prevent) request.preventDefault();
		});
		call.mockClear();

		dispatch('marl://close-requested', null);
		await flush();
		expect(call.mock.calls).toStrictEqual([['shell:window.destroy', {}]]);

		call.mockClear();
		prevent = true;
		dispatch('marl://close-requested', null);
		await flush();
		expect(call).not.toHaveBeenCalled();
	});

	it('lets one close handler prevent the close for all of them', async () => {
		const bridge = await loadBridge();
		const cases: { name: string; prevent: [boolean, boolean]; destroyed: number }[] = [
			{ name: 'neither prevents', prevent: [false, false], destroyed: 1 },
			{ name: 'the first prevents', prevent: [true, false], destroyed: 0 },
			{ name: 'the second prevents after a wait', prevent: [false, true], destroyed: 0 }
		];
		let current = cases[0];
		const seen: boolean[] = [];
		await bridge.onWindowCloseRequested((request) => {
			if (current.prevent[0]) request.preventDefault();
		});
		const stopSecond = await bridge.onWindowCloseRequested(async (request) => {
			await flush();
			if (current.prevent[1]) request.preventDefault();
			seen.push(request.defaultPrevented);
		});
		for (const c of cases) {
			current = c;
			call.mockClear();
			dispatch('marl://close-requested', null);
			await flush();
			await flush();
			const destroyed = call.mock.calls.filter(([name]) => name === 'shell:window.destroy').length;
			expect(destroyed, c.name).toBe(c.destroyed);
		}
		expect(seen).toStrictEqual([false, true, true]);

		// With the second handler gone, the first alone decides; the shell keeps one registration.
		await stopSecond();
		current = cases[0];
		call.mockClear();
		dispatch('marl://close-requested', null);
		await flush();
		expect(call.mock.calls).toStrictEqual([['shell:window.destroy', {}]]);
	});
});

// The server's side of one event-stream request: answered, refused or failed, then fed blocks.
class EventFeed {
	static feeds: EventFeed[] = [];
	readonly response: Promise<Response>;
	private answer!: (response: Response) => void;
	private fail!: (error: unknown) => void;
	private controller: ReadableStreamDefaultController<Uint8Array> | null = null;

	constructor(readonly init: RequestInit) {
		EventFeed.feeds.push(this);
		this.response = new Promise((answer, fail) => {
			this.answer = answer;
			this.fail = fail;
		});
	}

	open() {
		const body = new ReadableStream<Uint8Array>({ start: (controller) => void (this.controller = controller) });
		this.answer(new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } }));
	}

	refuse(status = 401) {
		this.answer(new Response('Unauthorized', { status }));
	}

	/** No server answered at all. */
	unreachable() {
		this.fail(new TypeError('Failed to fetch'));
	}

	write(text: string) {
		this.controller!.enqueue(new TextEncoder().encode(text));
	}

	send(event: string, payload: unknown) {
		this.write(`event: ${event}\ndata: ${JSON.stringify(payload)}\n\n`);
	}

	/** The connection ends; the transport opens a new one later. */
	drop() {
		this.controller!.close();
	}
}

describe('loopback transport', () => {
	let fetch: ReturnType<typeof vi.fn>;
	let timers: (() => void)[];

	function answer(status: number, body: string) {
		fetch.mockImplementationOnce(async () => new Response(body, { status }));
	}

	// The calls made to the commands' address, not the event stream's.
	const calls = () => (fetch.mock.calls as [string, RequestInit][]).filter(([url]) => url !== '/__marl/events');

	// Lets the transport's reconnect timers run.
	async function elapse() {
		await flush();
		const due = timers;
		timers = [];
		for (const run of due) run();
		await flush();
	}

	beforeEach(() => {
		EventFeed.feeds = [];
		timers = [];
		fetch = vi.fn(async (url: string, init: RequestInit) =>
			url === '/__marl/events' ? new EventFeed(init).response : new Response('null', { status: 200 })
		);
		vi.stubGlobal('fetch', fetch);
		// The reconnect delay is taken over; every other timer runs as it would.
		const realSetTimeout = globalThis.setTimeout;
		vi.stubGlobal('setTimeout', (run: () => void, ms: number) =>
			ms === RECONNECT_DELAY_MS ? timers.push(run) : realSetTimeout(run, ms)
		);
		vi.stubGlobal('location', { hash: '#token=abc123', pathname: '/settings', search: '?x=1' });
		vi.stubGlobal('history', { state: { kept: 1 }, replaceState: vi.fn() });
		const stored = new Map<string, string>();
		vi.stubGlobal('sessionStorage', {
			getItem: (key: string) => stored.get(key) ?? null,
			setItem: (key: string, value: string) => stored.set(key, value)
		});
	});

	it('takes the token from the fragment once, keeps it for the tab and sends it as a header', async () => {
		const first = await loadBridge();
		expect(history.replaceState).not.toHaveBeenCalled();
		first.dropLoopbackTokenFromAddress();
		expect(history.replaceState).toHaveBeenCalledWith({ kept: 1 }, '', '/settings?x=1');
		await first.detectManagers();
		expect(calls()[0][1].headers).toStrictEqual({ 'Content-Type': 'application/json', 'X-Marl-Token': 'abc123' });

		// A reload, or another of the page's addresses in the tab, has no fragment.
		vi.stubGlobal('location', { hash: '', pathname: '/', search: '' });
		const again = await loadBridge();
		await again.detectManagers();
		expect(calls()[1][1].headers).toStrictEqual({ 'Content-Type': 'application/json', 'X-Marl-Token': 'abc123' });

		void again.onOpLog(() => {});
		await flush();
		expect(EventFeed.feeds[0].init.headers).toStrictEqual({ Accept: 'text/event-stream', 'X-Marl-Token': 'abc123' });
	});

	it('sends no token it never got, and works without storage', async () => {
		vi.stubGlobal('location', { hash: '#other=1', pathname: '/', search: '' });
		vi.stubGlobal('sessionStorage', {
			getItem: () => {
				throw new Error('denied');
			},
			setItem: () => {
				throw new Error('denied');
			}
		});
		const bridge = await loadBridge();
		bridge.dropLoopbackTokenFromAddress();
		expect(history.replaceState).not.toHaveBeenCalled();
		await bridge.detectManagers();
		expect(calls()[0][1].headers).toStrictEqual({ 'Content-Type': 'application/json' });

		vi.stubGlobal('location', { hash: '#token=t2', pathname: '/', search: '' });
		const given = await loadBridge();
		await given.detectManagers();
		expect(calls()[1][1].headers).toStrictEqual({ 'Content-Type': 'application/json', 'X-Marl-Token': 't2' });
	});

	it('uses no token while another page shows it in a frame', async () => {
		const stored = { 'marl-token': 'kept' } as Record<string, string | undefined>;
		vi.stubGlobal('sessionStorage', {
			getItem: (key: string) => stored[key] ?? null,
			setItem: (key: string, value: string) => (stored[key] = value)
		});
		vi.stubGlobal('self', { own: 'window' });
		vi.stubGlobal('top', { framing: 'page' });
		// Neither the fragment's token nor the one the tab kept.
		for (const hash of ['#token=abc123', '']) {
			vi.stubGlobal('location', { hash, pathname: '/', search: '' });
			const bridge = await loadBridge();
			await bridge.detectManagers();
			void bridge.onOpLog(() => {});
			await flush();
		}
		expect(calls().map(([, init]) => init.headers)).toStrictEqual([
			{ 'Content-Type': 'application/json' },
			{ 'Content-Type': 'application/json' }
		]);
		expect(EventFeed.feeds.map((feed) => feed.init.headers)).toStrictEqual([
			{ Accept: 'text/event-stream' },
			{ Accept: 'text/event-stream' }
		]);
		expect(stored['marl-token']).toBe('kept');
	});

	it.each(commandCases)('%s posts its exact argument object', async (_, run, name, args) => {
		const bridge = await loadBridge();
		await run(bridge);
		expect(fetch).toHaveBeenCalledTimes(1);
		const [url, init] = fetch.mock.calls[0] as [string, RequestInit];
		expect(url).toBe(`/__marl/invoke/${name}`);
		expect(init.method).toBe('POST');
		expect(init.headers).toStrictEqual({ 'Content-Type': 'application/json', 'X-Marl-Token': 'abc123' });
		expect(JSON.parse(init.body as string)).toStrictEqual(args);
	});

	it.each(shellCases)('%s posts to the server by its encoded operation name', async (_, run, name, args) => {
		const bridge = await loadBridge();
		await run(bridge);
		expect(fetch).toHaveBeenCalledTimes(1);
		const [url, init] = fetch.mock.calls[0] as [string, RequestInit];
		expect(url).toBe(`/__marl/invoke/${encodeURIComponent(name)}`);
		expect(url).toMatch(/^\/__marl\/invoke\/shell%3A/);
		expect(init.method).toBe('POST');
		expect(JSON.parse(init.body as string)).toStrictEqual(args);
	});

	it('answers the parsed JSON and rejects with the server text itself', async () => {
		const bridge = await loadBridge();
		answer(200, '[{"source":"scoop","available":false,"needsSetup":false,"detail":"not found"}]');
		await expect(bridge.detectManagers()).resolves.toStrictEqual([
			{ source: 'scoop', available: false, needsSetup: false, detail: 'not found' }
		]);
		answer(200, '7');
		await expect(bridge.install('winget', 'A.B', 'op')).resolves.toBe(7);

		const failures: [number, string][] = [
			[404, 'Command nope not found'],
			[422, "Couldn't read installed apps (a package manager timed out or failed)."],
			[403, 'Command detect_managers not allowed by ACL']
		];
		for (const [status, text] of failures) {
			answer(status, text);
			await expect(bridge.invoke('nope' as never, {} as never)).rejects.toBe(text);
		}
		answer(404, 'Command shell:window.minimize not found');
		await expect(bridge.windowMinimize()).rejects.toBe('Command shell:window.minimize not found');
		answer(200, '{"tooltip":null,"window":{"maximized":true}}');
		await expect(bridge.invoke('nope' as never, {} as never)).resolves.toStrictEqual({
			tooltip: null,
			window: { maximized: true }
		});
	});

	it('opens one event stream and answers a listen once it is open', async () => {
		const bridge = await loadBridge();
		const lines: unknown[] = [];
		const progress: unknown[] = [];
		let listening = false;
		const subscribed = bridge
			.onOpLog((line) => lines.push(line))
			.then((stop) => {
				listening = true;
				return stop;
			});
		await flush();
		expect(listening).toBe(false);

		const [stream] = EventFeed.feeds;
		stream.open();
		const stop = await subscribed;
		await bridge.onIconRefetchProgress((p) => progress.push(p));
		expect(EventFeed.feeds).toHaveLength(1);

		// Blocks split anywhere between reads, keep-alive comments and events nobody follows
		// arrive too; what is followed is delivered in order.
		stream.send('op-log', { opId: 'a', stream: 'stdout', line: 'one' });
		stream.write(': keep-alive\n\nevent: icon-refetch-progress\nda');
		stream.write('ta: {"current":0,"total":2}\n\nevent: unknown\ndata: 1\n\nevent: op-log\ndata: not json\n\n');
		stream.send('op-log', { opId: 'b', stream: 'stderr', line: 'two' });
		await flush();
		expect(lines).toStrictEqual([
			{ opId: 'a', stream: 'stdout', line: 'one' },
			{ opId: 'b', stream: 'stderr', line: 'two' }
		]);
		expect(progress).toStrictEqual([{ current: 0, total: 2 }]);

		await stop();
		stream.send('op-log', { opId: 'a', stream: 'stdout', line: 'three' });
		await flush();
		expect(lines).toHaveLength(2);
	});

	it('tells the server which events the page follows, once the stream is open', async () => {
		const bridge = await loadBridge();
		const posted = () => calls().map(([url, init]) => [url, JSON.parse(init.body as string)]);
		const first = bridge.onWindowCloseRequested(() => {});
		await flush();
		expect(calls()).toHaveLength(0);
		EventFeed.feeds[0].open();
		const stopFirst = await first;
		const stopSecond = await bridge.onWindowCloseRequested(() => {});
		expect(posted()).toStrictEqual([['/__marl/invoke/shell%3Aevent.listen', { event: 'marl://close-requested' }]]);

		await stopFirst();
		expect(calls()).toHaveLength(1);
		await stopSecond();
		expect(posted().at(-1)).toStrictEqual([
			'/__marl/invoke/shell%3Aevent.unlisten',
			{ event: 'marl://close-requested' }
		]);

		// A registration the server refuses fails the listen with its text; the next one asks again.
		answer(404, 'Command shell:event.listen not found');
		await expect(bridge.onOpLog(() => {})).rejects.toBe('Command shell:event.listen not found');
		await expect(bridge.onOpLog(() => {})).resolves.toBeTypeOf('function');
		expect(posted().slice(-2)).toStrictEqual([
			['/__marl/invoke/shell%3Aevent.listen', { event: 'op-log' }],
			['/__marl/invoke/shell%3Aevent.listen', { event: 'op-log' }]
		]);
	});

	it.each([
		['refused', (feed: EventFeed) => feed.refuse()],
		['unreachable', (feed: EventFeed) => feed.unreachable()]
	])('fails a listen when the stream is %s, and tries a new stream next time', async (_, fail) => {
		const bridge = await loadBridge();
		const handler = vi.fn();
		const first = bridge.onOpLog(handler);
		const second = bridge.onIconRefetchProgress(() => {});
		await flush();
		expect(EventFeed.feeds).toHaveLength(1);
		fail(EventFeed.feeds[0]);
		await expect(first).rejects.toBe('The event stream could not be opened');
		await expect(second).rejects.toBe('The event stream could not be opened');

		const again = bridge.onOpLog(handler);
		await flush();
		expect(EventFeed.feeds).toHaveLength(2);
		EventFeed.feeds[1].open();
		await again;
		EventFeed.feeds[1].send('op-log', { opId: 'a', stream: 'stdout', line: 'x' });
		await flush();
		expect(handler).toHaveBeenCalledTimes(1);
	});

	it('opens a dropped stream again, as EventSource did, and keeps the order of events', async () => {
		const bridge = await loadBridge();
		const lines: string[] = [];
		const listening = bridge.onOpLog((line) => lines.push(line.line));
		await flush();
		EventFeed.feeds[0].open();
		await listening;
		EventFeed.feeds[0].send('op-log', { opId: 'a', stream: 'stdout', line: '1' });
		EventFeed.feeds[0].drop();
		await elapse();

		// The first try finds no server; the one after that gets through.
		expect(EventFeed.feeds).toHaveLength(2);
		EventFeed.feeds[1].unreachable();
		await elapse();
		expect(EventFeed.feeds).toHaveLength(3);
		EventFeed.feeds[2].open();
		await flush();
		EventFeed.feeds[2].send('op-log', { opId: 'a', stream: 'stdout', line: '2' });
		EventFeed.feeds[2].send('op-log', { opId: 'a', stream: 'stdout', line: '3' });
		await flush();
		expect(lines).toStrictEqual(['1', '2', '3']);

		// Later listens share the stream that came back.
		await expect(bridge.onIconRefetchProgress(() => {})).resolves.toBeTypeOf('function');
		expect(EventFeed.feeds).toHaveLength(3);

		// A server that refuses the stream again ends it; the next listen opens a new one.
		EventFeed.feeds[2].drop();
		await elapse();
		EventFeed.feeds[3].refuse();
		await elapse();
		expect(EventFeed.feeds).toHaveLength(4);
		const fresh = bridge.onWindowCloseRequested(() => {});
		await flush();
		expect(EventFeed.feeds).toHaveLength(5);
		EventFeed.feeds[4].open();
		await expect(fresh).resolves.toBeTypeOf('function');
	});
});
