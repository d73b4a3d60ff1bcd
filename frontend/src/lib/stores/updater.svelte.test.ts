import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Update } from '$lib/bridge';
import { SHELL } from '$lib/bridge/protocol';
import { deferred } from '$lib/testing/deferred';
import { FakeStorage } from '$lib/testing/fake-storage';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

// The queue as the updater sees it: how many operations run or wait, and a wait for none.
const queue = vi.hoisted(() => {
	const state = { queueStatus: { pending: 0 }, idle: [] as (() => void)[] };
	return {
		state,
		module: {
			queue: {
				get pending() {
					return state.queueStatus.pending;
				},
				whenIdle: vi.fn(() =>
					state.queueStatus.pending === 0 ? Promise.resolve() : new Promise<void>((done) => state.idle.push(done))
				)
			},
			showToast: vi.fn()
		}
	};
});
vi.mock('$lib/stores/queue.svelte', () => queue.module);
vi.mock('$lib/stores/toasts.svelte', () => ({ toasts: { show: queue.module.showToast } }));

type Updater = typeof import('./updater.svelte');
type Settings = (typeof import('./settings.svelte'))['settings'];

async function start(stored: Record<string, unknown> = {}): Promise<Updater & { settings: Settings }> {
	storage.items.set('marl-settings', JSON.stringify(stored));
	vi.resetModules();
	const { settings } = await import('./settings.svelte');
	return { ...(await import('./updater.svelte')), settings };
}

let storage: FakeStorage;
const offer = (version: string): Update => ({ version, currentVersion: '0.9.1', date: null, body: null });
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const state = (u: Updater) => [u.updater.phase, u.updater.version, u.updater.error];

beforeEach(() => {
	host.reset();
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('notify').mockResolvedValue(null);
	for (const operation of [SHELL.processRestart, SHELL.updaterCheck, SHELL.updaterDownloadAndInstall]) {
		host.shell(operation).mockResolvedValue(null);
	}
	queue.state.queueStatus.pending = 0;
	queue.state.idle = [];
	queue.module.showToast.mockReset();
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('checking', () => {
	type Step = { silent: boolean; answer: Update | null | { fail: string } };
	const cases: { name: string; steps: Step[]; expected: unknown[]; notified: number | string }[] = [
		{
			name: 'a manual check finds an update',
			steps: [{ silent: false, answer: offer('1.2.0') }],
			expected: ['available', '1.2.0', null],
			notified: 0
		},
		{
			name: 'a manual check finds none',
			steps: [{ silent: false, answer: null }],
			expected: ['uptodate', null, null],
			notified: 0
		},
		{
			name: 'a manual check fails',
			steps: [{ silent: false, answer: { fail: 'HTTP status server error (502 Bad Gateway)' } }],
			expected: ['error', null, 'HTTP status server error (502 Bad Gateway)'],
			notified: 0
		},
		{
			name: 'a silent check finds an update and notifies',
			steps: [{ silent: true, answer: offer('1.2.0') }],
			expected: ['available', '1.2.0', null],
			notified: 'Marl 1.2.0 is ready to install.'
		},
		{
			name: 'a silent check finds none',
			steps: [{ silent: true, answer: null }],
			expected: ['idle', null, null],
			notified: 0
		},
		{
			name: 'a silent check fails quietly',
			steps: [{ silent: true, answer: { fail: 'offline' } }],
			expected: ['idle', null, null],
			notified: 0
		},
		{
			name: 'a silent check after a failed manual one leaves the error as it is',
			steps: [
				{ silent: false, answer: { fail: 'signature mismatch' } },
				{ silent: true, answer: null },
				{ silent: true, answer: { fail: 'offline' } }
			],
			expected: ['error', null, 'signature mismatch'],
			notified: 0
		},
		{
			name: 'a silent check that finds an update after a failure clears the error with the phase',
			steps: [
				{ silent: false, answer: { fail: 'signature mismatch' } },
				{ silent: true, answer: offer('1.3.0') }
			],
			expected: ['available', '1.3.0', null],
			notified: 'Marl 1.3.0 is ready to install.'
		},
		{
			name: 'a manual check that finds none forgets an earlier offer',
			steps: [
				{ silent: true, answer: offer('1.2.0') },
				{ silent: false, answer: null }
			],
			expected: ['uptodate', null, null],
			notified: 1
		}
	];

	it.each(cases)('$name', async ({ steps, expected, notified }) => {
		const store = await start();
		for (const step of steps) {
			if (step.answer && 'fail' in step.answer) host.shell(SHELL.updaterCheck).mockRejectedValueOnce(step.answer.fail);
			else host.shell(SHELL.updaterCheck).mockResolvedValueOnce(step.answer);
			await store.updater.check(step.silent);
		}
		expect(state(store)).toStrictEqual(expected);
		expect(host.command('notify')).toHaveBeenCalledTimes(notified ? 1 : 0);
		if (typeof notified === 'string')
			expect(host.command('notify')).toHaveBeenCalledWith({ title: 'Update available', body: notified });
	});

	it('shows "checking" only for a manual check, and ignores checks while one runs', async () => {
		const store = await start();
		const answer = deferred<Update | null>();
		host.shell(SHELL.updaterCheck).mockReturnValueOnce(answer.promise);
		const manual = store.updater.check();
		expect(store.updater.phase).toBe('checking');
		await store.updater.check();
		await store.updater.check(true);
		expect(host.shell(SHELL.updaterCheck)).toHaveBeenCalledTimes(1);
		answer.resolve(null);
		await manual;
		expect(store.updater.phase).toBe('uptodate');
	});

	it('drops a silent answer that lands while a manual check or an install runs', async () => {
		const store = await start();
		const silentAnswer = deferred<Update | null>();
		const manualAnswer = deferred<Update | null>();
		host.shell(SHELL.updaterCheck).mockReturnValueOnce(silentAnswer.promise).mockReturnValueOnce(manualAnswer.promise);
		const silent = store.updater.check(true);
		const manual = store.updater.check();
		silentAnswer.resolve(offer('9.9.9'));
		await silent;
		expect(state(store)).toStrictEqual(['checking', null, null]);
		expect(host.command('notify')).not.toHaveBeenCalled();
		manualAnswer.resolve(null);
		await manual;
		expect(state(store)).toStrictEqual(['uptodate', null, null]);
	});

	it('checks at start and every three hours while autoCheckUpdates is on, and starts once', async () => {
		vi.useFakeTimers();
		const store = await start({ autoCheckUpdates: true });
		host.shell(SHELL.updaterCheck).mockResolvedValue(offer('1.2.0'));
		store.updater.startTimer();
		store.updater.startTimer();
		await vi.advanceTimersByTimeAsync(0);
		expect(host.shell(SHELL.updaterCheck)).toHaveBeenCalledTimes(1);
		expect(host.command('notify')).toHaveBeenCalledTimes(1);

		await vi.advanceTimersByTimeAsync(store.CHECK_INTERVAL_MS);
		expect(host.command('notify')).toHaveBeenCalledTimes(2);
		store.settings.set('autoCheckUpdates', false);
		await vi.advanceTimersByTimeAsync(store.CHECK_INTERVAL_MS);
		expect(host.shell(SHELL.updaterCheck)).toHaveBeenCalledTimes(2);
	});

	it('does not check at start while autoCheckUpdates is off', async () => {
		vi.useFakeTimers();
		const store = await start();
		store.updater.startTimer();
		await vi.advanceTimersByTimeAsync(0);
		expect(host.shell(SHELL.updaterCheck)).not.toHaveBeenCalled();
		store.settings.set('autoCheckUpdates', true);
		await vi.advanceTimersByTimeAsync(store.CHECK_INTERVAL_MS);
		expect(host.shell(SHELL.updaterCheck)).toHaveBeenCalledTimes(1);
	});
});

describe('installing', () => {
	async function offered() {
		const store = await start();
		host.shell(SHELL.updaterCheck).mockResolvedValueOnce(offer('1.2.0'));
		await store.updater.check();
		return store;
	}

	it('does nothing before a check found an update', async () => {
		const store = await start();
		await store.updater.install();
		expect(host.shell(SHELL.updaterDownloadAndInstall)).not.toHaveBeenCalled();
		expect(store.updater.phase).toBe('idle');
	});

	it('installs the offered update, then restarts', async () => {
		const store = await offered();
		await store.updater.install();
		expect(host.shell(SHELL.updaterDownloadAndInstall)).toHaveBeenCalledWith({ version: '1.2.0' });
		expect(host.shell(SHELL.processRestart)).toHaveBeenCalledTimes(1);
		expect(store.updater.phase).toBe('downloading');
	});

	it('is refused while installing, and checks are ignored meanwhile', async () => {
		const store = await offered();
		const download = deferred<null>();
		host.shell(SHELL.updaterDownloadAndInstall).mockReturnValueOnce(download.promise);
		const first = store.updater.install();
		await flush();
		await store.updater.install();
		await store.updater.check();
		await store.updater.check(true);
		expect(host.shell(SHELL.updaterDownloadAndInstall)).toHaveBeenCalledTimes(1);
		expect(host.shell(SHELL.updaterCheck)).toHaveBeenCalledTimes(1);
		download.resolve(null);
		await first;
	});

	it.each([
		['the download', SHELL.updaterDownloadAndInstall, 'Update failed: invalid signature'],
		['the restart', SHELL.processRestart, 'Command shell:process.restart not allowed by ACL']
	] as const)('keeps the offer when %s fails, so it can be tried again', async (_, step, failure) => {
		const store = await offered();
		host.shell(step).mockRejectedValueOnce(failure);
		await store.updater.install();
		expect(state(store)).toStrictEqual(['error', '1.2.0', failure]);
		await store.updater.install();
		expect(host.shell(SHELL.processRestart)).toHaveBeenCalled();
		expect(store.updater.error).toBeNull();
	});

	it('waits until no operation runs or waits, and says so meanwhile', async () => {
		const store = await offered();
		queue.state.queueStatus.pending = 2;
		const install = store.updater.install();
		await flush();
		expect(store.updater.phase).toBe('downloading');
		expect(store.updater.waiting).toBe(true);
		expect(queue.module.showToast).toHaveBeenCalledWith(store.UPDATER_WAITING_TEXT, 'warn');
		expect(host.shell(SHELL.updaterDownloadAndInstall)).not.toHaveBeenCalled();

		// The queue emptied and filled again before the wait saw it: still waiting.
		queue.state.queueStatus.pending = 1;
		queue.state.idle.splice(0).forEach((done) => done());
		await flush();
		expect(host.shell(SHELL.updaterDownloadAndInstall)).not.toHaveBeenCalled();

		queue.state.queueStatus.pending = 0;
		queue.state.idle.splice(0).forEach((done) => done());
		await install;
		expect(store.updater.waiting).toBe(false);
		expect(host.shell(SHELL.updaterDownloadAndInstall)).toHaveBeenCalledTimes(1);
		expect(host.shell(SHELL.processRestart)).toHaveBeenCalledTimes(1);
	});

	it('waits again before the restart for an operation queued during the download', async () => {
		const store = await offered();
		host.shell(SHELL.updaterDownloadAndInstall).mockImplementationOnce(async () => {
			queue.state.queueStatus.pending = 1;
			return null;
		});
		const install = store.updater.install();
		await flush();
		expect(store.updater.waiting).toBe(true);
		expect(host.shell(SHELL.processRestart)).not.toHaveBeenCalled();
		queue.state.queueStatus.pending = 0;
		queue.state.idle.splice(0).forEach((done) => done());
		await install;
		expect(host.shell(SHELL.processRestart)).toHaveBeenCalledTimes(1);
	});
});
