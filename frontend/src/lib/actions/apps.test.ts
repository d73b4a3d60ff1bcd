import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A back-end that records every command the action flow sends, in order, with its arguments in
// the order the command takes them. The stores load at import, so it answers before any test.
const { host, fake } = await vi.hoisted(async () => {
	const { FakeHost } = await import('$lib/testing/fake-host');
	const { SHELL } = await import('$lib/bridge/protocol');
	const host = new FakeHost();
	const fake = {
		calls: [] as [string, ...unknown[]][],
		exit: new Map<string, number | Promise<number>>(),
		installed: [] as { id: string }[],
		updates: [] as { id: string }[],
		bucket: null as string | null,
		picked: null as string | null
	};
	const record = (name: string, answer: () => unknown = () => null) =>
		vi.fn(async (args: Record<string, unknown>) => {
			fake.calls.push([name, ...Object.values(args)]);
			return answer() as never;
		});
	const exitOf = (name: string) => () => fake.exit.get(name) ?? 0;
	for (const name of ['install', 'upgrade', 'uninstall', 'add_scoop_bucket'] as const) {
		host.command(name).mockImplementation(record(name, exitOf(name)));
	}
	host.command('list_installed').mockImplementation(record('list_installed', () => fake.installed));
	host.command('list_updates').mockImplementation(record('list_updates', () => fake.updates));
	host.command('scoop_needed_bucket').mockImplementation(record('scoop_needed_bucket', () => fake.bucket));
	host.command('pick_installer').mockImplementation(record('pick_installer', () => fake.picked));
	host.shell(SHELL.openerOpenUrl).mockImplementation(record('open_url'));
	host.command('notify').mockResolvedValue(null);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('set_steamgrid_key').mockResolvedValue(null);
	return { host, fake };
});
vi.mock('$lib/bridge/instance', () => host.instance());

import { activity } from '$lib/stores/activity.svelte';
import { confirmation } from '$lib/stores/confirm.svelte';
import { toasts } from '$lib/stores/toasts.svelte';
import { queue } from '$lib/stores/queue.svelte';
import type { ConfirmOptions } from '$lib/stores/confirm.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { deferred } from '$lib/testing/deferred';
import { openLink, refusedInstallerPath, runAction, summarizeBatch } from './apps';

/** Waits for the confirm dialog's request, answers it, and hands back what it showed. */
async function answerConfirm(ok: boolean, remember = false): Promise<ConfirmOptions> {
	await vi.waitFor(() => expect(confirmation.request).not.toBeNull());
	const request = confirmation.request!;
	request.answer({ ok, remember });
	return request.options;
}

const commands = () => fake.calls.map(([name]) => name);
const titles = () => queue.operations.map((op) => op.title);

beforeEach(() => {
	fake.calls = [];
	fake.exit.clear();
	fake.installed = [];
	fake.updates = [];
	fake.bucket = null;
	fake.picked = null;
	queue.clearFinished();
	for (const toast of [...toasts.notices]) toasts.dismiss(toast.id);
	settings.set('warnChocoAdmin', true);
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	confirmation.request?.answer({ ok: false, remember: false });
	vi.restoreAllMocks();
});

describe('runAction through the queue', () => {
	const cases: {
		name: string;
		kind: 'install' | 'update' | 'uninstall';
		exit: number;
		installed?: string[];
		updates?: string[];
		ok: boolean;
		calls: string[];
	}[] = [
		{ name: 'an install that exits 0 is not verified', kind: 'install', exit: 0, ok: true, calls: ['install'] },
		{
			name: 'an install that exits 1 but shows up installed',
			kind: 'install',
			exit: 1,
			installed: ['MOZILLA.firefox'],
			ok: true,
			calls: ['install', 'list_installed']
		},
		{
			name: 'an install that exits 1 and is not listed',
			kind: 'install',
			exit: 1,
			installed: ['Mozilla.Firefox.ESR'],
			ok: false,
			calls: ['install', 'list_installed']
		},
		{
			name: 'an uninstall that exits 1 but is gone',
			kind: 'uninstall',
			exit: 1,
			installed: [],
			ok: true,
			calls: ['uninstall', 'list_installed']
		},
		{
			name: 'an uninstall that exits 1 and is still listed',
			kind: 'uninstall',
			exit: 1,
			installed: ['mozilla.firefox'],
			ok: false,
			calls: ['uninstall', 'list_installed']
		},
		{
			name: 'an update that exits 1 with no update left',
			kind: 'update',
			exit: 1,
			updates: ['Other.App'],
			ok: true,
			calls: ['upgrade', 'list_updates']
		},
		{
			name: 'an update that exits 1 and is still offered',
			kind: 'update',
			exit: 1,
			updates: ['Mozilla.Firefox'],
			ok: false,
			calls: ['upgrade', 'list_updates']
		}
	];
	it.each(cases)('$name', async ({ kind, exit, installed = [], updates = [], ok, calls }) => {
		fake.exit.set(kind === 'update' ? 'upgrade' : kind, exit);
		fake.installed = installed.map((id) => ({ id }));
		fake.updates = updates.map((id) => ({ id }));
		expect(await runAction(kind, 'winget', 'Mozilla.Firefox', 'Firefox')).toBe(ok);
		expect(commands()).toEqual(calls);
		const [, source, id] = fake.calls[0];
		expect([source, id]).toEqual(['winget', 'Mozilla.Firefox']);
		if (calls[1]) expect(fake.calls[1][1]).toEqual(['winget']);
		const label = { install: 'Install', update: 'Update', uninstall: 'Uninstall' }[kind];
		expect(titles()).toEqual([`${label} Firefox`]);
	});

	it('logs each action with its kind, name and source, but not the bucket step', async () => {
		activity.clear();
		fake.bucket = 'extras';
		const running = runAction('install', 'scoop', 'vlc', 'VLC');
		await answerConfirm(true);
		await running;
		fake.exit.set('uninstall', 1);
		fake.installed = [{ id: 'Git.Git' }];
		await runAction('uninstall', 'winget', 'Git.Git', 'Git');
		fake.picked = 'C:\\setup.exe';
		await runAction('install', 'local', '', 'Tool');
		expect(activity.entries.map(({ action, name, source, ok }) => ({ action, name, source, ok }))).toEqual([
			{ action: 'install', name: 'Tool', source: 'local', ok: true },
			{ action: 'uninstall', name: 'Git', source: 'winget', ok: false },
			{ action: 'install', name: 'VLC', source: 'scoop', ok: true }
		]);
	});

	it('titles the operation with the id when no name is given', async () => {
		await runAction('install', 'winget', 'Git.Git');
		expect(titles()).toEqual(['Install Git.Git']);
	});
});

describe('the phases an action reports', () => {
	it('waits queued behind a running operation and runs in its turn, for each operation it queues', async () => {
		const upgrade = deferred<number>();
		fake.exit.set('upgrade', upgrade.promise);
		const first = runAction('update', 'winget', 'Git.Git', 'Git');
		await vi.waitFor(() => expect(commands()).toContain('upgrade'));

		const phases: string[] = [];
		fake.bucket = 'extras';
		const second = runAction('install', 'scoop', 'vlc', 'VLC', (phase) => phases.push(phase));
		await answerConfirm(true);
		await vi.waitFor(() => expect(phases).toEqual(['queued']));
		expect(queue.operations.map((op) => op.state)).toEqual(['running', 'queued']);

		upgrade.resolve(0);
		expect(await first).toBe(true);
		expect(await second).toBe(true);
		// The bucket's operation, then the install's.
		expect(phases).toEqual(['queued', 'running', 'queued', 'running']);
	});
});

describe('the Chocolatey warning', () => {
	it('asks before every Chocolatey action until the box is ticked', async () => {
		const cancelled = runAction('install', 'choco', 'git', 'Git');
		const shown = await answerConfirm(false);
		expect(await cancelled).toBe(false);
		expect(commands()).toEqual([]);
		expect(shown).toMatchObject({
			title: 'Chocolatey may need administrator rights',
			confirmLabel: 'Continue',
			rememberLabel: "Don't remind me again"
		});
		expect(shown.message).toContain('right-click Marl → Run as administrator');

		const once = runAction('uninstall', 'choco', 'git', 'Git');
		await answerConfirm(true, false);
		expect(await once).toBe(true);
		expect(settings.warnChocoAdmin).toBe(true);

		const remembered = runAction('install', 'choco', 'git', 'Git');
		await answerConfirm(true, true);
		expect(await remembered).toBe(true);
		expect(settings.warnChocoAdmin).toBe(false);

		expect(await runAction('install', 'choco', 'vlc', 'VLC')).toBe(true);
		expect(commands()).toEqual(['uninstall', 'install', 'install']);
	});

	it('never asks for other sources', async () => {
		expect(await runAction('install', 'winget', 'Git.Git', 'Git')).toBe(true);
		expect(confirmation.request).toBeNull();
	});
});

describe('the Scoop bucket step', () => {
	it('adds a missing bucket first, then installs', async () => {
		fake.bucket = 'extras';
		const running = runAction('install', 'scoop', 'vlc', 'VLC');
		const shown = await answerConfirm(true);
		expect(shown).toMatchObject({
			title: 'Add the "extras" scoop bucket?',
			message: 'VLC is in scoop\'s "extras" bucket, which isn\'t added yet. Marl can add it, then install.',
			confirmLabel: 'Add bucket & install'
		});
		expect(await running).toBe(true);
		expect(fake.calls.map(([name, first]) => [name, first])).toEqual([
			['scoop_needed_bucket', 'vlc'],
			['add_scoop_bucket', 'extras'],
			['install', 'scoop']
		]);
		expect(titles()).toEqual(['Add scoop bucket extras', 'Install VLC']);
	});

	it('installs nothing when the bucket is declined or cannot be added', async () => {
		fake.bucket = 'extras';
		const declined = runAction('install', 'scoop', 'vlc', 'VLC');
		await answerConfirm(false);
		expect(await declined).toBe(false);

		fake.exit.set('add_scoop_bucket', 1);
		const failed = runAction('install', 'scoop', 'vlc', 'VLC');
		await answerConfirm(true);
		expect(await failed).toBe(false);
		// A bucket step is not verified by listing.
		expect(commands()).toEqual(['scoop_needed_bucket', 'scoop_needed_bucket', 'add_scoop_bucket']);
	});

	it('asks nothing when no bucket is missing, and only for installs', async () => {
		expect(await runAction('install', 'scoop', 'git', 'Git')).toBe(true);
		expect(await runAction('update', 'scoop', 'extras/vlc', 'VLC')).toBe(true);
		expect(commands()).toEqual(['scoop_needed_bucket', 'install', 'upgrade']);
	});
});

describe('local installers', () => {
	it('does nothing for an update or an uninstall', async () => {
		expect(await runAction('update', 'local', 'C:\\setup.exe', 'Tool')).toBe(false);
		expect(await runAction('uninstall', 'local', 'C:\\setup.exe', 'Tool')).toBe(false);
		expect(commands()).toEqual([]);
		expect(confirmation.request).toBeNull();
	});

	it('lets the user pick an installer for an empty id', async () => {
		expect(await runAction('install', 'local', '', 'Tool')).toBe(false);
		fake.picked = '/home/me/Downloads/tool-setup.exe';
		fake.exit.set('install', 3);
		// A local install is not verified: its exit code decides.
		expect(await runAction('install', 'local', '', 'Tool')).toBe(false);
		expect(fake.calls).toEqual([
			['pick_installer'],
			['pick_installer'],
			['install', 'local', '/home/me/Downloads/tool-setup.exe', expect.any(String)]
		]);
		expect(titles()).toEqual(['Install Tool']);
	});

	it('asks before running a path that came with the app', async () => {
		const path = 'C:\\Users\\me\\Downloads\\tool-setup.exe';
		const declined = runAction('install', 'local', path, 'Tool');
		expect((await answerConfirm(false)).title).toBe(`Run ${path}?`);
		expect(await declined).toBe(false);
		expect(commands()).toEqual([]);

		const accepted = runAction('install', 'local', path, 'Tool');
		await answerConfirm(true);
		expect(await accepted).toBe(true);
		expect(fake.calls).toEqual([['install', 'local', path, expect.any(String)]]);
	});

	const refused = [
		'\\\\fileserver\\share\\setup.exe',
		'//fileserver/share/setup.exe',
		'https://example.test/setup.exe',
		'file:///C:/setup.exe'
	];
	it.each(refused)('refuses %s with a toast and runs nothing', async (path) => {
		expect(await runAction('install', 'local', path, 'Tool')).toBe(false);
		expect(confirmation.request).toBeNull();
		expect(commands()).toEqual([]);
		expect(toasts.notices.map((n) => [n.message, n.kind])).toEqual([
			[`Marl won't run an installer from a network share or a web address: ${path}`, 'error']
		]);
	});

	it('lets ordinary paths through the refusal test', () => {
		expect(refusedInstallerPath('C:\\Program Files\\Tool\\setup.exe')).toBeNull();
		expect(refusedInstallerPath('D:/installers/setup.msi')).toBeNull();
	});
});

describe('summarizeBatch and openLink', () => {
	it('shows one toast for a batch', () => {
		summarizeBatch(3, 1, 'installed');
		expect(toasts.notices.map((n) => [n.message, n.kind])).toEqual([['1 installed, 2 failed.', 'warn']]);
	});

	it('opens web, mail and telephone links only', async () => {
		for (const link of [
			' https://example.test/app ',
			'mailto:me@example.test',
			'javascript:alert(1)',
			'file:///etc/passwd',
			'not a url'
		]) {
			openLink(link);
		}
		await Promise.resolve();
		expect(fake.calls).toEqual([
			['open_url', 'https://example.test/app'],
			['open_url', 'mailto:me@example.test']
		]);
	});
});
