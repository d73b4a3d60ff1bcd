import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '$lib/testing/deferred';
import { makePackage } from '$lib/testing/records';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

// Each test operation's run and check, by its request's id. An operation with a check is a
// winget install, whose check reads the installed list; one without is an installer file, which
// has none.
const fake = {
	runs: new Map<string, { run: (opId: string) => Promise<number>; verify?: () => Promise<boolean> }>(),
	/** The operation that ran last: the one whose check the installed list answers. */
	current: ''
};

function answerCommands() {
	host.command('install').mockImplementation(({ id, opId }) => {
		fake.current = id;
		return fake.runs.get(id)!.run(opId);
	});
	host.command('list_installed').mockImplementation(async () => {
		const applied = await fake.runs.get(fake.current)!.verify!();
		return applied ? [makePackage({ id: fake.current })] : [];
	});
	host.command('notify').mockResolvedValue(null);
}

const settings = vi.hoisted(() => ({ notifyOperations: false }));
vi.mock('$lib/stores/settings.svelte', () => ({ settings }));
const activity = vi.hoisted(() => ({ log: null as unknown as import('vitest').Mock }));
vi.mock('$lib/stores/activity.svelte', () => ({ activity }));

type Queue = (typeof import('./queue.svelte'))['queue'];
let q: Queue;
let toasts: (typeof import('./toasts.svelte'))['toasts'];
let confirm: typeof import('./confirm.svelte');

/** Queues an operation whose request stands for the given run and check. */
function enqueue({
	title,
	run,
	verify,
	meta
}: {
	title: string;
	run: (opId: string) => Promise<number>;
	verify?: () => Promise<boolean>;
	meta?: import('./queue.svelte').OperationMeta;
}) {
	const id = `op-${fake.runs.size + 1}`;
	fake.runs.set(id, { run, verify });
	return q.enqueue({ title, request: { kind: 'install', source: verify ? 'winget' : 'local', id }, meta });
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const states = () => q.operations.map((op) => op.state);

beforeEach(async () => {
	vi.useFakeTimers();
	vi.resetModules();
	host.reset();
	answerCommands();
	fake.runs.clear();
	settings.notifyOperations = false;
	activity.log = vi.fn();
	q = (await import('./queue.svelte')).queue;
	toasts = (await import('./toasts.svelte')).toasts;
	confirm = await import('./confirm.svelte');
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

describe('one operation at a time', () => {
	it('runs three queued operations strictly in order, never two at once', async () => {
		const runs = [deferred<number>(), deferred<number>(), deferred<number>()];
		let outstanding = 0;
		let most = 0;
		const started: string[] = [];
		const outcomes = runs.map((d, i) =>
			enqueue({
				title: `Install ${i}`,
				run: async (opId) => {
					started.push(opId);
					outstanding += 1;
					most = Math.max(most, outstanding);
					try {
						return await d.promise;
					} finally {
						outstanding -= 1;
					}
				}
			})
		);
		await flush();
		expect(states()).toEqual(['running', 'queued', 'queued']);
		expect(q.pending).toBe(3);
		expect(started).toEqual([q.operations[0].id]);

		runs[0].resolve(0);
		await flush();
		expect(states()).toEqual(['done', 'running', 'queued']);
		runs[1].resolve(0);
		await flush();
		runs[2].resolve(0);
		await flush();
		expect(await Promise.all(outcomes)).toEqual([true, true, true]);
		expect(most).toBe(1);
		expect(started).toEqual(q.operations.map((op) => op.id));
		expect(q.pending).toBe(0);
	});

	it('answers whenIdle once nothing runs or waits', async () => {
		await q.whenIdle();
		const run = deferred<number>();
		void enqueue({ title: 'Update Scoop', run: () => run.promise });
		await flush();
		let idle = false;
		void q.whenIdle().then(() => (idle = true));
		await flush();
		expect(idle).toBe(false);
		run.resolve(1);
		await flush();
		expect(idle).toBe(true);
	});
});

describe('exit codes and verify', () => {
	const cases: {
		name: string;
		code: number;
		verify?: () => Promise<boolean>;
		ok: boolean;
		lastLine?: string;
		verifyCalled: boolean;
	}[] = [
		{
			name: 'code 0 succeeds without asking verify',
			code: 0,
			verify: async () => false,
			ok: true,
			verifyCalled: false
		},
		{
			name: 'a non-zero code whose change is in place',
			code: 1,
			verify: async () => true,
			ok: true,
			lastLine: '(exit code 1, but the change was applied)',
			verifyCalled: true
		},
		{
			name: 'a non-zero code whose change is missing',
			code: 1,
			verify: async () => false,
			ok: false,
			verifyCalled: true
		},
		{
			name: 'a verify that fails counts as false',
			code: -1978335212,
			verify: async () => Promise.reject('list failed'),
			ok: false,
			verifyCalled: true
		},
		{ name: 'a non-zero code without verify', code: 1, ok: false, verifyCalled: false }
	];
	it.each(cases)('$name', async ({ code, verify, ok, lastLine, verifyCalled }) => {
		const spy = verify ? vi.fn(verify) : undefined;
		const outcome = enqueue({ title: 'Uninstall 7-Zip', run: async () => code, verify: spy });
		expect(await outcome).toBe(ok);
		const [card] = q.operations;
		expect(card.state).toBe(ok ? 'done' : 'error');
		expect(card.code).toBe(code);
		if (lastLine) expect(card.lines.at(-1)).toBe(lastLine);
		else expect(card.lines).toEqual([]);
		expect(spy?.mock.calls.length ?? 0).toBe(verifyCalled ? 1 : 0);
	});

	it('ends a failed command as "error" with its text as the last line', async () => {
		const outcome = enqueue({
			title: 'Install Foo',
			run: async () => Promise.reject('failed to start `winget`: No such file or directory (os error 2)')
		});
		expect(await outcome).toBe(false);
		expect(q.operations[0]).toMatchObject({
			state: 'error',
			lines: ['failed to start `winget`: No such file or directory (os error 2)']
		});
		expect(q.operations[0].code).toBeUndefined();
	});
});

describe('op-log lines', () => {
	it('go to the card with their id, also after the exit code; others are dropped', async () => {
		const run = deferred<number>();
		let opId = '';
		const outcome = enqueue({
			title: 'Uninstall Foo',
			run: (id) => ((opId = id), run.promise),
			verify: async () => true
		});
		await flush();
		host.emit('op-log', { opId, stream: 'stdout', line: 'Removing…' });
		host.emit('op-log', { opId: 'someone-else', stream: 'stdout', line: 'lost' });
		run.resolve(1);
		await outcome;
		host.emit('op-log', { opId, stream: 'stderr', line: 'late line' });
		expect(q.operations[0].lines).toEqual(['Removing…', '(exit code 1, but the change was applied)', 'late line']);
	});
});

describe('op-log frames', () => {
	it('stand in for one another until their line arrives, which alone is kept', async () => {
		const run = deferred<number>();
		let opId = '';
		const outcome = enqueue({ title: 'Install Foo', run: (id) => ((opId = id), run.promise) });
		await flush();
		const card = q.operations[0];
		host.emit('op-log', { opId, stream: 'stdout', line: 'Downloading' });
		host.emit('op-log', { opId, stream: 'stdout', line: '  10%', frame: true });
		expect([card.lines, card.frame]).toEqual([['Downloading'], '  10%']);
		host.emit('op-log', { opId, stream: 'stdout', line: '  60%', frame: true });
		expect([card.lines, card.frame]).toEqual([['Downloading'], '  60%']);
		host.emit('op-log', { opId, stream: 'stdout', line: '  10%\r  60%\r 100%' });
		expect([card.lines, card.frame]).toEqual([['Downloading', '  10%\r  60%\r 100%'], undefined]);
		run.resolve(0);
		await outcome;
	});
});

describe('lifetimes', () => {
	it('removes a done card after 6,000 ms and keeps a failed one', async () => {
		await enqueue({ title: 'A', run: async () => 0 });
		await enqueue({ title: 'B', run: async () => 2 });
		await vi.advanceTimersByTimeAsync(5_999);
		expect(q.operations.map((op) => op.title)).toEqual(['A', 'B']);
		await vi.advanceTimersByTimeAsync(1);
		expect(q.operations.map((op) => op.title)).toEqual(['B']);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(q.operations.map((op) => op.title)).toEqual(['B']);
	});

	it('removes each toast 6,000 ms after it was shown, whatever came after it', async () => {
		toasts.show('first');
		await vi.advanceTimersByTimeAsync(3_000);
		const second = toasts.show('second', 'warn');
		expect(toasts.notices.map((t) => [t.message, t.kind])).toEqual([
			['first', 'ok'],
			['second', 'warn']
		]);
		await vi.advanceTimersByTimeAsync(3_000);
		expect(toasts.notices.map((t) => t.message)).toEqual(['second']);
		toasts.dismiss(second);
		expect(toasts.notices).toEqual([]);
		await vi.advanceTimersByTimeAsync(6_000);
		expect(toasts.notices).toEqual([]);
	});

	it('dismissing a queued card leaves its work to run, and drops its lines', async () => {
		const first = deferred<number>();
		const secondRun = vi.fn(async (id: string) => {
			host.emit('op-log', { opId: id, stream: 'stdout', line: 'nobody sees this' });
			return 0;
		});
		void enqueue({ title: 'First', run: () => first.promise });
		const second = enqueue({ title: 'Second', run: secondRun });
		await flush();
		q.remove(q.operations[1].id);
		expect(q.pending).toBe(2);
		first.resolve(0);
		expect(await second).toBe(true);
		expect(secondRun).toHaveBeenCalledOnce();
		expect(q.operations.map((op) => op.title)).toEqual(['First']);
	});

	it('clearFinished removes only done and failed cards', async () => {
		await enqueue({ title: 'Done', run: async () => 0 });
		await enqueue({ title: 'Failed', run: async () => 1 });
		const run = deferred<number>();
		void enqueue({ title: 'Running', run: () => run.promise });
		void enqueue({ title: 'Queued', run: async () => 0 });
		await flush();
		q.clearFinished();
		expect(q.operations.map((op) => [op.title, op.state])).toEqual([
			['Running', 'running'],
			['Queued', 'queued']
		]);
	});
});

describe('retry', () => {
	it('queues a failed card again as a new operation with the same title at the end', async () => {
		let calls = 0;
		const args = { title: 'Install Foo', run: vi.fn(async () => (++calls === 1 ? 1 : 0)) };
		expect(await enqueue(args)).toBe(false);
		const failed = q.operations[0].id;
		const blocker = deferred<number>();
		void enqueue({ title: 'Other', run: () => blocker.promise });
		await flush();

		const retried = q.retry(failed);
		await flush();
		expect(q.operations.map((op) => [op.title, op.state])).toEqual([
			['Other', 'running'],
			['Install Foo', 'queued']
		]);
		expect(q.operations[1].id).not.toBe(failed);
		expect(q.operations[1].request).toEqual({ kind: 'install', source: 'local', id: 'op-1' });
		blocker.resolve(0);
		expect(await retried).toBe(true);
		expect(args.run).toHaveBeenCalledTimes(2);
	});

	it('acts only on done or failed cards that still exist', async () => {
		const run = deferred<number>();
		void enqueue({ title: 'Running', run: () => run.promise });
		void enqueue({ title: 'Queued', run: async () => 0 });
		await flush();
		const [running, queued] = q.operations.map((op) => op.id);
		expect(await q.retry(running)).toBe(false);
		expect(await q.retry(queued)).toBe(false);
		expect(q.operations).toHaveLength(2);
		run.resolve(1);
		await flush();

		q.remove(running);
		expect(await q.retry(running)).toBe(false);
		expect(q.operations.map((op) => op.title)).toEqual(['Queued']);
	});

	it('drops the retry entry with a card that expired', async () => {
		await enqueue({ title: 'Done', run: async () => 0 });
		const id = q.operations[0].id;
		await vi.advanceTimersByTimeAsync(6_000);
		expect(await q.retry(id)).toBe(false);
		expect(q.operations).toEqual([]);
	});
});

describe('the notification for long operations', () => {
	const cases = [
		{
			name: 'long, hidden, on',
			ms: 15_000,
			visibility: 'hidden',
			on: true,
			code: 0,
			notified: ['Operation complete', 'Set up Scoop finished.']
		},
		{
			name: 'long failure',
			ms: 20_000,
			visibility: 'hidden',
			on: true,
			code: 1,
			notified: ['Operation failed', 'Set up Scoop failed.']
		},
		{ name: 'short', ms: 14_999, visibility: 'hidden', on: true, code: 0, notified: null },
		{ name: 'window visible', ms: 15_000, visibility: 'visible', on: true, code: 0, notified: null },
		{ name: 'setting off', ms: 15_000, visibility: 'hidden', on: false, code: 0, notified: null }
	];
	it.each(cases)('$name', async ({ ms, visibility, on, code, notified }) => {
		vi.stubGlobal('document', { visibilityState: visibility });
		settings.notifyOperations = on;
		const outcome = enqueue({
			title: 'Set up Scoop',
			run: () => new Promise((done) => setTimeout(() => done(code), ms))
		});
		await vi.advanceTimersByTimeAsync(ms);
		await outcome;
		if (notified) {
			const [title, body] = notified;
			expect(host.command('notify')).toHaveBeenCalledExactlyOnceWith({ title, body });
		} else expect(host.command('notify')).not.toHaveBeenCalled();
	});

	it('names a dismissed card "Marl operation"', async () => {
		vi.stubGlobal('document', { visibilityState: 'hidden' });
		settings.notifyOperations = true;
		const outcome = enqueue({
			title: 'Install Foo',
			run: () => new Promise((done) => setTimeout(() => done(0), 15_000))
		});
		await flush();
		q.remove(q.operations[0].id);
		await vi.advanceTimersByTimeAsync(15_000);
		expect(await outcome).toBe(true);
		expect(host.command('notify')).toHaveBeenCalledExactlyOnceWith({
			title: 'Operation complete',
			body: 'Marl operation finished.'
		});
	});
});

describe('the queue never stalls', () => {
	it('answers the caller and starts the next operation whatever the bookkeeping throws', async () => {
		vi.stubGlobal('document', { visibilityState: 'hidden' });
		host.command('notify').mockImplementation(() => {
			throw new Error('no notification host');
		});
		const log = vi.fn(() => {
			throw new Error('storage refused the write');
		});
		activity.log = log;
		settings.notifyOperations = true;
		const meta = { action: 'install' as const, name: 'Foo', source: 'winget' as const };
		const first = enqueue({
			title: 'Install Foo',
			run: () => new Promise((d) => setTimeout(() => d(0), 15_000)),
			meta
		});
		const second = enqueue({ title: 'Install Bar', run: async () => 0, meta });
		await vi.advanceTimersByTimeAsync(15_000);
		expect(await first).toBe(true);
		expect(await second).toBe(true);
		expect(log).toHaveBeenCalledTimes(2);
		expect(log).toHaveBeenCalledWith('install', 'Foo', 'winget', true);
		expect(q.pending).toBe(0);
	});

	it("logs the outcome with the entry's meta, failures included", async () => {
		const log = activity.log;
		const meta = { action: 'uninstall' as const, name: 'Foo', source: 'scoop' as const };
		await enqueue({ title: 'Uninstall Foo', run: async () => Promise.reject('boom'), meta });
		await enqueue({ title: 'Set up Scoop', run: async () => 0 });
		expect(log).toHaveBeenCalledExactlyOnceWith('uninstall', 'Foo', 'scoop', false);
	});
});

describe('the op-log subscription', () => {
	it('is awaited by every enqueue, and cards are made in call order', async () => {
		const gate = deferred<void>();
		host.listen.mockReturnValueOnce(gate.promise);
		const order: string[] = [];
		const a = enqueue({ title: 'A', run: async () => (order.push('A'), 0) });
		const b = enqueue({ title: 'B', run: async () => (order.push('B'), 0) });
		await flush();
		expect(q.operations).toEqual([]);
		gate.resolve();
		await Promise.all([a, b]);
		expect(q.operations.map((op) => op.title)).toEqual(['A', 'B']);
		expect(order).toEqual(['A', 'B']);
		expect(host.listen).toHaveBeenCalledTimes(1);
	});

	it('fails the enqueue without a card when subscribing fails, and tries again next time', async () => {
		host.listen.mockRejectedValueOnce('the event stream was refused');
		await expect(enqueue({ title: 'A', run: async () => 0 })).rejects.toBe('the event stream was refused');
		expect(q.operations).toEqual([]);
		expect(await enqueue({ title: 'B', run: async () => 0 })).toBe(true);
		expect(host.listen).toHaveBeenCalledTimes(2);
		expect(q.operations.map((op) => op.title)).toEqual(['B']);
	});
});

describe('confirm requests', () => {
	it('answers a replaced request as not confirmed, and the dialog answers the current one', async () => {
		const first = confirm.confirmation.ask({ title: 'Remove?' });
		const second = confirm.confirmation.confirmed({ title: 'Quit?', danger: true });
		expect(await first).toEqual({ ok: false, remember: false });
		expect(confirm.confirmation.request?.options.title).toBe('Quit?');
		confirm.confirmation.request!.answer({ ok: true, remember: true });
		expect(confirm.confirmation.request).toBeNull();
		expect(await second).toBe(true);
	});

	it('ignores a second answer to the same request', async () => {
		const asked = confirm.confirmation.ask({ title: 'Remove?', rememberLabel: "Don't ask again" });
		const request = confirm.confirmation.request!;
		request.answer({ ok: false, remember: true });
		const later = confirm.confirmation.ask({ title: 'Next?' });
		request.answer({ ok: true, remember: false });
		expect(await asked).toEqual({ ok: false, remember: true });
		expect(confirm.confirmation.request?.options.title).toBe('Next?');
		confirm.confirmation.request!.answer({ ok: true, remember: false });
		expect(await later).toEqual({ ok: true, remember: false });
	});
});
