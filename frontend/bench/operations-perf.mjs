// Benchmark of operations (not a test): prints the figures, checks nothing.
//   node bench/operations-perf.mjs        (MARL_BIN picks the program; default out/marl)
// 1. An install's click to its first output line painted in the operation's card, on fresh
//    starts (MARL_BENCH_RUNS, default 5), beside the tool's own time to its first line: the same
//    simulated winget command line started from here with the program's environment, timed from
//    the start to its first line on standard output, in the same run.
// 2. The back-end's resident memory (VmRSS of the `marl --serve` process) and the page's
//    JavaScript heap (after a collection) after 0, 100, 200, 300 and 400 installs clicked on one
//    card, one after another; each install ends at once without changing the machine, so the
//    card offers "Install" again. The figures at 0 are the reference.
// Headless Chromium against `marl --serve`, with the home route's small catalog.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { SETTINGS, startHome } from '../e2e/home-fixtures.mjs';
import { openEntry, simulatedEnvironment, startBrowser } from '../e2e/harness.mjs';
import { dirname } from 'node:path';

const RUNS = Number(process.env.MARL_BENCH_RUNS ?? 5);
const INSTALL = [
	'install',
	'--id',
	'7zip.7zip',
	'-e',
	'--silent',
	'--accept-package-agreements',
	'--accept-source-agreements'
];

const median = (values) => {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

// Runs in the page before its own scripts: seeds the settings, and dates the click on an
// Install button and the paint of the first output line shown after it.
function instrument(settings) {
	if (!localStorage.getItem('marl-settings')) localStorage.setItem('marl-settings', JSON.stringify(settings));
	const bench = (window.__bench = { clicked: 0, firstLine: 0 });
	const afterPaint = (done) =>
		requestAnimationFrame(() => {
			const channel = new MessageChannel();
			channel.port1.onmessage = () => done(performance.now());
			channel.port2.postMessage(0);
		});
	const WAITING = new Set(['Working…', 'Waiting…', 'Starting…', 'Queued…']);
	const shownLine = () =>
		[...document.querySelectorAll('.status-text.running, .output .line:not(.muted)')].some(
			(node) => node.textContent.trim() !== '' && !WAITING.has(node.textContent.trim())
		);
	let watching = false;
	const observer = new MutationObserver(() => {
		if (!watching || !shownLine()) return;
		watching = false;
		afterPaint((painted) => (bench.firstLine = painted));
	});
	document.addEventListener(
		'click',
		(event) => {
			if (!(event.target instanceof Element) || !event.target.closest('button')?.textContent?.includes('Install'))
				return;
			bench.clicked = performance.now();
			bench.firstLine = 0;
			watching = true;
			observer.observe(document.body, { childList: true, subtree: true, characterData: true });
		},
		true
	);
}

/** From the start of the tool to its first line on standard output, in milliseconds. */
function toolFirstLine(marl) {
	const env = { ...simulatedEnvironment(dirname(marl.sim), marl.sim) };
	return new Promise((resolve, reject) => {
		const started = performance.now();
		const child = spawn('winget', INSTALL, { env, stdio: ['ignore', 'pipe', 'ignore'] });
		let seen = null;
		child.stdout.on('data', (chunk) => {
			if (seen === null && String(chunk).includes('\n')) seen = performance.now() - started;
		});
		child.once('error', reject);
		child.once('exit', () => resolve(seen ?? NaN));
	});
}

const rssOf = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

async function openHome(browser, marl) {
	const page = await browser.newPage();
	await page.setViewportSize({ width: 1280, height: 800 });
	await page.addInitScript(instrument, SETTINGS);
	await openEntry(page, marl);
	const card = page.getByRole('group', { name: '7-Zip', exact: true });
	await card.waitFor({ timeout: 60_000 });
	return { page, install: card.getByRole('button', { name: 'Install', exact: true }) };
}

const browser = await startBrowser();

// 1: click to first line, against the tool's own first line.
const clicks = [];
const tools = [];
for (let run = 0; run < RUNS; run += 1) {
	const marl = await startHome();
	const { page, install } = await openHome(browser, marl);
	await install.click();
	await page.waitForFunction(() => window.__bench.firstLine > 0, null, { timeout: 60_000 });
	clicks.push(await page.evaluate(() => window.__bench.firstLine - window.__bench.clicked));
	await page.getByRole('group', { name: '7-Zip', exact: true }).getByText('Installed', { exact: true }).waitFor();
	await page.context().close();
	// The same install once more from here: the machine has 7-Zip now, which changes nothing of
	// the tool's own start, and the page is gone.
	tools.push(await toolFirstLine(marl));
	await marl.stop();
}

// 2: memory over 400 installs.
const memory = [];
{
	const marl = await startHome({ control: { winget: { install: { fail: true, exit: 0, stderr: 'Installed' } } } });
	const { page, install } = await openHome(browser, marl);
	const cdp = await page.context().newCDPSession(page);
	const pid = marl.pid;
	const measure = async (done) => {
		await page.waitForTimeout(1000);
		await cdp.send('HeapProfiler.collectGarbage');
		const { usedSize } = await cdp.send('Runtime.getHeapUsage');
		memory.push({ done, rss: rssOf(pid), heap: usedSize });
	};
	await measure(0);
	for (let done = 1; done <= 400; done += 1) {
		await install.click({ timeout: 60_000 });
		await page.waitForFunction(() => window.__bench.firstLine > 0, null, { timeout: 60_000 });
		if (done % 100 === 0) await measure(done);
	}
	await page.context().close();
	await marl.stop();
}
await browser.stop();

console.log('Operations benchmark (headless Chromium against marl --serve)');
console.log(
	`  Install click to its first output line painted, ${RUNS} runs: median ${ms(median(clicks))} ` +
		`(${clicks.map(ms).join(', ')}); the tool's own first line: median ${ms(median(tools))} ` +
		`(${tools.map(ms).join(', ')}); ratio ${(median(clicks) / median(tools)).toFixed(2)}`
);
const [first] = memory;
for (const { done, rss, heap } of memory)
	console.log(
		`  after ${String(done).padStart(3)} installs: back-end RSS ${mb(rss)} (${(rss / first.rss).toFixed(2)}x the start), ` +
			`page heap ${mb(heap)} (${(heap / first.heap).toFixed(2)}x)`
	);
