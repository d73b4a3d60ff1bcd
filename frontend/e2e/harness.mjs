// Starts the program's loopback server with the simulated package managers, and a headless
// browser, for the end-to-end tests. Every process started here is stopped again.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { randomBytes } from 'node:crypto';
import {
	existsSync,
	mkdirSync,
	mkdtempSync,
	readdirSync,
	readFileSync,
	rmSync,
	symlinkSync,
	writeFileSync
} from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { chromium } from 'playwright-core';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD_DIR = join(ROOT, 'build');
const MARL = process.env.MARL_BIN ? resolve(process.env.MARL_BIN) : join(ROOT, 'out/marl');
/**
 * A Windows build runs under Wine (MARL_WINE names its loader; scripts/e2e sets it up), with the
 * simulated managers' Windows face on its PATH: the proxies of MARL_SIM_PROXY_BIN, which hand
 * each call to the relay of sim/windows started here.
 */
export const WINDOWS = MARL.endsWith('.exe');
const WINE = process.env.MARL_WINE ?? '/usr/lib/wine/wine64';
const PROXY_BIN = process.env.MARL_SIM_PROXY_BIN
	? resolve(process.env.MARL_SIM_PROXY_BIN)
	: join(dirname(MARL), 'sim-bin');
const SERVING = /^Marl is serving on (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=(\S+)\r?$/m;
// Wine takes seconds to start a program on a busy machine.
const START_TIMEOUT_MS = WINDOWS ? 120_000 : 20_000;
// Under Wine the stop starts a program of its own first.
const STOP_TIMEOUT_MS = WINDOWS ? 60_000 : 5_000;
// How long a check waits for the page to settle; far beyond what a busy machine takes.
const SETTLE_TIMEOUT_MS = 30_000;
const SETTLE_POLL_MS = 50;

const running = new Set();
process.on('exit', () => {
	for (const child of running) child.kill('SIGKILL');
});

/** A path of this machine as a Windows program under Wine names it (the Unix root is Z:). */
export function windowsPath(path) {
	return 'Z:' + resolve(path).replaceAll('/', '\\');
}

/**
 * The environment of a run against the simulated package managers whose state is in `sim`, with
 * its home and XDG folders in `folder`.
 */
export function simulatedEnvironment(folder, sim) {
	const environment = {
		...process.env,
		PATH: `${join(ROOT, 'sim/bin')}:${process.env.PATH}`,
		MARL_SIM_DIR: sim,
		MARL_REGISTRY: join(sim, 'registry.reg'),
		SCOOP: join(sim, 'scoop'),
		HOME: join(folder, 'home'),
		XDG_CONFIG_HOME: join(folder, 'config'),
		XDG_DATA_HOME: join(folder, 'data'),
		// Where the program's single-instance guard lives on Linux: each run has its own.
		XDG_RUNTIME_DIR: join(folder, 'runtime')
	};
	if (!WINDOWS) return environment;
	// Wine puts WINEPATH before the system's folders on a Windows program's PATH.
	return { ...environment, WINEPATH: windowsPath(PROXY_BIN), SCOOP: windowsPath(join(sim, 'scoop')) };
}

let relay;

/** The relay that runs the proxies' calls, started once for the suite's process. */
function startRelay() {
	relay ??= new Promise((ready, fail) => {
		const secret = randomBytes(24).toString('hex');
		const child = spawn(join(ROOT, 'sim/windows/relay'), [], {
			env: { ...process.env, MARL_SIM_RELAY_SECRET: secret },
			stdio: ['ignore', 'pipe', 'inherit']
		});
		running.add(child);
		child.once('error', fail);
		child.once('exit', (code) => fail(new Error(`the relay exited with ${code}`)));
		createInterface({ input: child.stdout }).once('line', (line) => {
			// It prints nothing more; neither it nor its stream keeps the suite's process alive.
			child.stdout.destroy();
			child.unref();
			const port = /127\.0\.0\.1:(\d+)$/.exec(line)?.[1];
			if (port) ready({ MARL_SIM_RELAY: port, MARL_SIM_RELAY_SECRET: secret });
			else fail(new Error(`the relay said: ${line}`));
		});
	});
	return relay;
}

/**
 * Under Wine, the Windows registry's Uninstall keys become those of the simulated machine's
 * registry file, and the program's folders in the Wine user's AppData (which Wine names from its
 * own registry, not from the environment) those of `folder`: links to `config/marl` and
 * `data/marl`, as the Linux build's XDG folders hold them. The runs of a suite take turns, so one
 * pair of links serves them all. Nothing to do for the Linux build, which reads the file itself.
 */
export async function syncMachine(folder, sim) {
	if (!WINDOWS) return;
	const appData = join(process.env.WINEPREFIX, 'drive_c/users', userInfo().username, 'AppData');
	for (const [kind, own] of [
		['Roaming', 'config'],
		['Local', 'data']
	]) {
		const place = join(appData, kind, 'marl');
		rmSync(place, { recursive: true, force: true });
		mkdirSync(dirname(place), { recursive: true });
		mkdirSync(join(folder, own, 'marl'), { recursive: true });
		symlinkSync(join(folder, own, 'marl'), place);
	}
	const env = { ...simulatedEnvironment(folder, sim), ...(await startRelay()) };
	await new Promise((done, fail) =>
		execFile(
			WINE,
			[join(PROXY_BIN, 'marl-sim-proxy.exe'), '--sync-registry'],
			{ env, timeout: START_TIMEOUT_MS },
			(error, _stdout, stderr) =>
				error ? fail(new Error(`the registry sync failed: ${error.message} ${stderr}`)) : done()
		)
	);
}

/** Kills every process whose environment names `sim` as its MARL_SIM_DIR. */
function endProgramsOf(sim) {
	const mark = `MARL_SIM_DIR=${sim}`;
	for (const entry of readdirSync('/proc')) {
		if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
		let environment;
		try {
			environment = readFileSync(`/proc/${entry}/environ`, 'latin1');
		} catch {
			continue; // gone already, or not ours to read
		}
		if (!environment.split('\0').includes(mark)) continue;
		try {
			process.kill(Number(entry), 'SIGKILL');
		} catch {
			// ended meanwhile
		}
	}
}

/** Starts one run of the program and waits for its address; a run that fails to start is ended. */
async function launch(program, args, env, token) {
	const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
	running.add(child);
	const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
	exited.then(() => {
		running.delete(child);
		// Wine's console host of the program, or of a program it started, may hold its output open
		// after it ended: the suite does not wait on that.
		if (WINDOWS) for (const stream of [child.stdout, child.stderr]) stream.destroy();
	});

	let stdout = '';
	let stderr = '';
	child.stderr.on('data', (chunk) => (stderr += chunk));
	const origin = await new Promise((ready, fail) => {
		const timer = setTimeout(() => fail(new Error(`marl did not start in time; stderr: ${stderr}`)), START_TIMEOUT_MS);
		child.stdout.on('data', (chunk) => {
			stdout += chunk;
			const match = SERVING.exec(stdout);
			if (!match) return;
			clearTimeout(timer);
			if (match[3] !== token) return fail(new Error(`marl printed another token: ${match[3]}`));
			ready(match[1].slice(0, -1));
		});
		child.once('error', (error) => {
			clearTimeout(timer);
			fail(error);
		});
		exited.then(({ code }) => {
			clearTimeout(timer);
			fail(new Error(`marl exited with ${code} before serving; stderr: ${stderr}`));
		});
	}).catch(async (error) => {
		child.kill('SIGKILL');
		await exited;
		throw error;
	});
	return { child, exited, origin };
}

/**
 * Starts `marl --serve` in fresh folders. `simState` seeds the simulated machine's state.json,
 * `simControl` its control.json; `env` adds to the program's environment (such as MARL_CURATED).
 * `keep` leaves the folders in place when the run stops (its `folder` names them), and `folder`
 * starts over the folders of such an earlier run, as a restart of the program would; a run that
 * is not kept removes its folders when it stops.
 * @param {{ simState?: object, simControl?: object, env?: Record<string, string>, keep?: boolean, folder?: string }} [options]
 */
export async function startMarl(options = {}) {
	const folder = options.folder ?? mkdtempSync(join(tmpdir(), 'marl-e2e-'));
	const sim = join(folder, 'sim');
	for (const name of ['sim', 'home', 'config', 'data']) mkdirSync(join(folder, name), { recursive: true });
	mkdirSync(join(folder, 'runtime'), { recursive: true, mode: 0o700 });
	// The programs the run started (simulated tools, installers) may outlive it, as they outlive
	// the real program, and go on writing in the folder: they are ended first, and the removal
	// still retries while the last of them goes.
	const cleanUp = () => {
		if (options.keep) return;
		endProgramsOf(sim);
		// Under Wine a program's console host can come up just after its program was ended: later
		// sweeps end those too.
		if (WINDOWS) for (const delay of [1000, 5000]) setTimeout(() => endProgramsOf(sim), delay).unref();
		rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
	};
	if (options.simState) writeFileSync(join(sim, 'state.json'), JSON.stringify(options.simState));
	if (options.simControl) writeFileSync(join(sim, 'control.json'), JSON.stringify(options.simControl));

	const token = randomBytes(24).toString('hex');
	const env = { ...simulatedEnvironment(folder, sim), MARL_SERVE_TOKEN: token, ...options.env };
	if (WINDOWS) {
		try {
			await syncMachine(folder, sim);
			Object.assign(env, await startRelay());
		} catch (error) {
			cleanUp();
			throw error;
		}
	}
	const [program, args] = WINDOWS ? [WINE, [MARL, '--serve']] : [MARL, ['--serve']];
	// A Wine prefix made for the run starts with the desktop wineboot made before its display
	// driver was set, and no program can make a window there until that desktop has gone (a minute
	// or so): a start that could not make its stop window then is made again.
	const startedAt = Date.now();
	let launched;
	for (;;) {
		try {
			launched = await launch(program, args, env, token);
			break;
		} catch (error) {
			const retry = WINDOWS && /couldn't set up the stop signals/.test(String(error?.message));
			if (!retry || Date.now() - startedAt > START_TIMEOUT_MS) {
				cleanUp();
				throw error;
			}
			await new Promise((resume) => setTimeout(resume, 3_000));
		}
	}
	const { child, exited, origin } = launched;

	return {
		origin,
		/** The program's process id (its memory is read from /proc by the benchmarks). */
		pid: child.pid,
		token,
		folder,
		sim,
		/** How the program ended, once it has ended by itself: `{ code, signal }`. */
		exited,
		/**
		 * Starts the program once more with this run's environment, as a user's second start would,
		 * and answers how that start ended and what it printed.
		 * @returns {Promise<{ code: number | null, stdout: string, stderr: string }>}
		 */
		startAgain() {
			return new Promise((done) => {
				const again = execFile(program, args, { env, timeout: START_TIMEOUT_MS }, (error, stdout, stderr) =>
					done({ code: error ? (error.code ?? null) : 0, stdout, stderr })
				);
				running.add(again);
				again.once('exit', () => running.delete(again));
			});
		},
		/** Makes the Windows registry that of the sim's registry file again (after it was seeded anew). */
		syncRegistry: () => syncMachine(folder, sim),
		/** Sets the simulated tools' failures, delays and odd output (sim/README.md, control.json). */
		control(settings) {
			writeFileSync(join(sim, 'control.json'), JSON.stringify(settings));
		},
		/** Every command line the simulated tools received so far, oldest first. */
		calls() {
			const log = join(sim, 'calls.log');
			if (!existsSync(log)) return [];
			return readFileSync(log, 'utf8')
				.split('\n')
				.filter((line) => line.trim() !== '')
				.map((line) => JSON.parse(line));
		},
		/** The entry address: it sends the browser on to the page, with the token in the fragment. */
		entry: `${origin}/?token=${token}`,
		/**
		 * A request to the server as a tool outside the page makes it: the token as a header, and
		 * a connection of its own that is closed after the answer, so that none is left open.
		 * @returns {Promise<{ status: number, headers: Record<string, string>, body: Buffer }>}
		 */
		request(path, { method = 'GET', headers = {}, body } = {}) {
			return new Promise((answered, failed) => {
				const outgoing = httpRequest(origin + path, {
					method,
					agent: false,
					headers: { 'X-Marl-Token': token, Connection: 'close', ...headers }
				});
				outgoing.once('error', failed);
				outgoing.once('response', (response) => {
					const chunks = [];
					response.on('data', (chunk) => chunks.push(chunk));
					response.once('error', failed);
					response.once('end', () =>
						answered({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) })
					);
				});
				outgoing.end(body);
			});
		},
		async invoke(name, args = {}) {
			const response = await this.request(`/__marl/invoke/${name}`, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(args)
			});
			const text = response.body.toString('utf8');
			if (response.status !== 200) throw new Error(text);
			return JSON.parse(text);
		},
		async stop() {
			if (child.exitCode === null && child.signalCode === null) {
				const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
				if (WINDOWS) {
					// marl.exe is a program of the graphical subsystem, started here without a console,
					// and SIGTERM would end it at once under Wine: it is asked with Windows' own taskkill
					// (WM_CLOSE to its windows), which it answers as the Linux build answers SIGTERM.
					// One instance runs per user, so its image name is this run's alone.
					execFile(WINE, ['taskkill', '/IM', 'marl.exe'], { env, timeout: STOP_TIMEOUT_MS }, () => {});
				} else {
					child.kill('SIGTERM');
				}
				const result = await exited;
				clearTimeout(timer);
				cleanUp();
				return result;
			}
			cleanUp();
			return exited;
		}
	};
}

/**
 * Opens the run's entry address and waits until the page has taken the token (it then drops the
 * fragment from its address): only then do the page's other addresses reach the back-end too.
 * @param {import('playwright-core').Page} page
 */
export async function openEntry(page, marl) {
	await page.goto(marl.entry);
	await page.waitForURL((url) => url.hash === '');
}

/**
 * Debian's Chromium, headless, with nothing of its own on the network. Playwright gives the
 * browser a fresh profile folder (--user-data-dir) and removes it again; each test takes a
 * context of its own, whose connections close with it.
 */
export async function startBrowser() {
	const browser = await chromium.launch({
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [
			'--no-sandbox',
			'--disable-gpu',
			'--disable-background-networking',
			'--disable-component-update',
			'--disable-sync',
			'--no-first-run'
		]
	});
	return {
		async newPage() {
			const context = await browser.newContext();
			const page = await context.newPage();
			const errors = [];
			page.on('pageerror', (error) => errors.push(error));
			return Object.assign(page, { errors });
		},
		stop: () => browser.close()
	};
}

/**
 * Seeds the page's stored settings before its scripts run, unless the page already stored its
 * own (so a reload keeps what the page wrote).
 * @param {import('playwright-core').Page} page
 * @param {object} record the `marl-settings` record
 */
export async function seedSettings(page, record) {
	await page.addInitScript((text) => {
		if (localStorage.getItem('marl-settings') === null) localStorage.setItem('marl-settings', text);
	}, JSON.stringify(record));
}

/**
 * Reads `read()` until its answer is `expected` (deeply equal to it, or matching it when it is a
 * RegExp), then checks it: what the page shows after an action comes at the page's pace. After
 * `timeout` ms the last answer fails the check; a read that throws (a page in the middle of a
 * navigation) is read again.
 * @template T
 * @param {() => Promise<T> | T} read
 * @param {T | RegExp} expected
 * @param {string} [message]
 */
export async function settles(read, expected, message, { timeout = SETTLE_TIMEOUT_MS } = {}) {
	const accepts = (value) =>
		expected instanceof RegExp ? typeof value === 'string' && expected.test(value) : isDeepStrictEqual(value, expected);
	const deadline = Date.now() + timeout;
	for (;;) {
		let value;
		let failure;
		try {
			value = await read();
		} catch (error) {
			failure = error;
		}
		if (!failure && accepts(value)) return value;
		if (Date.now() >= deadline) {
			if (failure) throw failure;
			if (expected instanceof RegExp) assert.match(String(value), expected, message);
			else assert.deepEqual(value, expected, message);
			return value;
		}
		await new Promise((resolve) => setTimeout(resolve, SETTLE_POLL_MS));
	}
}
