// End to end: what the program does to and reads from the machine itself, for the Linux build (the
// registry file of sim/) and for the Windows build under Wine (the real Windows registry, written by
// the simulated managers' Windows face): installed apps from the Uninstall keys after a simulated
// install, local installer files started as Windows starts them, and text outside ASCII through
// command lines, output and the registry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { join } from 'node:path';
import { afterEach, describe, it } from 'node:test';

import { ROOT, WINDOWS, startMarl, windowsPath } from './harness.mjs';

// Generous: Wine takes seconds to start each program on a busy machine.
const TEST = { timeout: 300_000 };

/** A path as the program names it: a Windows path under Wine. */
const programPath = (path) => (WINDOWS ? windowsPath(path) : path);

/** Writes a simulated installer file (sim/make-installer); under Wine a setup program is the proxy. */
function makeInstaller(path, fields) {
	const args = Object.entries(fields).flatMap(([flag, value]) => [`--${flag}`, value]);
	execFileSync(join(ROOT, 'sim/make-installer'), [path, ...args]);
	return programPath(path);
}

/** The names of the installed apps that the program reads from the Uninstall keys. */
async function registryNames(marl) {
	return (await marl.invoke('list_installed_fast')).map((app) => app.name);
}

/**
 * Collects the op-log lines of the server's event stream until `stop()`; `ready` settles once
 * the stream is open, so no line of a later operation is missed.
 */
function opLog(marl) {
	const lines = [];
	let outgoing;
	const ready = new Promise((open, failed) => {
		outgoing = httpRequest(`${marl.origin}/__marl/events`, { agent: false, headers: { 'X-Marl-Token': marl.token } });
		outgoing.once('error', failed);
		outgoing.once('response', (response) => {
			if (response.statusCode !== 200) return failed(new Error(`the event stream answered ${response.statusCode}`));
			let buffer = '';
			response.setEncoding('utf8');
			response.on('data', (chunk) => {
				buffer += chunk;
				for (let end; (end = buffer.indexOf('\n\n')) >= 0; buffer = buffer.slice(end + 2)) {
					const block = buffer.slice(0, end);
					if (block.startsWith('event: op-log\n')) lines.push(JSON.parse(block.split('\ndata: ')[1]));
				}
			});
			response.on('error', () => {});
			open();
		});
		outgoing.end();
	});
	return { lines, ready, stop: () => outgoing.destroy() };
}

describe('the machine under the program', () => {
	let marl;
	let log;
	afterEach(async () => {
		log?.stop();
		log = undefined;
		await marl?.stop();
		marl = undefined;
	});

	const INSTALLS = [
		{
			what: 'winget writes its Uninstall entry',
			request: () => ({ source: 'winget', id: '7zip.7zip' }),
			call: ['winget', 'install', '--id', '7zip.7zip'],
			shown: '7-Zip 24.08 (x64)'
		},
		{
			what: 'a local .msi runs through msiexec',
			request: (folder) => ({
				source: 'local',
				id: makeInstaller(join(folder, 'Example Tool.msi'), { name: 'Example Tool', version: '2.1.0' })
			}),
			call: (id) => ['msiexec', '/i', id],
			shown: 'Example Tool'
		},
		{
			what: 'a local setup program runs as itself',
			request: (folder) => ({
				source: 'local',
				id: makeInstaller(join(folder, 'Example Setup.exe'), { name: 'Example Setup App', version: '5.0' })
			}),
			call: (id) => [id],
			shown: 'Example Setup App'
		}
	];
	for (const { what, request, call, shown } of INSTALLS) {
		it(`lists an app from the Uninstall keys once ${what}`, TEST, async () => {
			marl = await startMarl();
			assert.ok(!(await registryNames(marl)).includes(shown), 'not there before the install');
			const args = request(marl.folder);
			assert.equal(await marl.invoke('install', { ...args, opId: 'install-1' }), 0);

			const expected = typeof call === 'function' ? call(args.id) : call;
			const ran = marl.calls().filter((made) => expected.every((part, i) => made[i] === part));
			assert.equal(ran.length, 1, `${JSON.stringify(expected)} ran once: ${JSON.stringify(marl.calls())}`);
			assert.ok((await registryNames(marl)).includes(shown), `${shown} is listed after the install`);
		});
	}

	it('lists an app no more once its .msi has uninstalled it', TEST, async () => {
		marl = await startMarl();
		const id = makeInstaller(join(marl.folder, 'Example Tool.msi'), { name: 'Example Tool', version: '2.1.0' });
		assert.equal(await marl.invoke('install', { source: 'local', id, opId: 'install-1' }), 0);
		assert.ok((await registryNames(marl)).includes('Example Tool'));

		assert.equal(await marl.invoke('uninstall', { source: 'local', id, opId: 'uninstall-1' }), 0);
		assert.deepEqual(marl.calls().at(-1), ['msiexec', '/x', id]);
		assert.ok(!(await registryNames(marl)).includes('Example Tool'), 'gone from the Uninstall keys');
	});

	it("keeps text outside ASCII intact in a path, a program's output and the registry", TEST, async () => {
		marl = await startMarl();
		const name = 'Ünïcødé App 名前 ✓';
		const id = makeInstaller(join(marl.folder, 'Ünï 名前', 'Setüp 名前.exe'), { name, version: '1.0' });
		log = opLog(marl);
		await log.ready;
		assert.equal(await marl.invoke('install', { source: 'local', id, opId: 'install-ü' }), 0);

		// The program started the file by its own name, which reached the setup program unchanged.
		assert.deepEqual(marl.calls().at(-1), [id]);
		const printed = log.lines.filter((line) => line.opId === 'install-ü').map((line) => line.line);
		assert.ok(printed.includes(`Installing ${name} 1.0...`), `the output came back whole: ${JSON.stringify(printed)}`);
		assert.ok((await registryNames(marl)).includes(name), 'the name came back whole from the registry');
	});

	it('hands a query outside ASCII to the manager and reads back its answer intact', TEST, async () => {
		marl = await startMarl();
		const found = await marl.invoke('search', { query: '网易云', sources: ['winget'] });
		const winget = marl.calls().find((call) => call[0] === 'winget' && call[1] === 'search');
		assert.deepEqual(winget?.slice(0, 4), ['winget', 'search', '--query', '网易云']);
		assert.ok(JSON.stringify(found).includes('网易云音乐'), `the answer's name is intact: ${JSON.stringify(found)}`);
	});

	it('serves from one instance only: a second start while one runs ends without serving', TEST, async () => {
		marl = await startMarl();
		const again = await marl.startAgain();
		assert.equal(again.code, 0, `the second start ended with 0: ${again.stderr}`);
		assert.doesNotMatch(again.stdout, /Marl is serving/);
		// The first goes on serving.
		assert.ok(Array.isArray(await marl.invoke('list_installed_fast')));
	});
});
