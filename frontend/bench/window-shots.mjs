// Steers the native window through every page, in light and dark, and saves a screenshot of each
// (scripts/screenshots runs it under its own X server). The window cannot be asked where its
// controls are, so the same front-end runs beside it in headless Chromium at the window's size
// (`out/marl --serve`, a demo machine of its own): each control is found there by its role and
// name, clicked there, and then clicked at the same place in the native window through XTEST;
// keyboard shortcuts are typed into both. The screenshots come from the native window only.
// The screen is the window's size and the window sits at its top left (scripts/screenshots).
//   node bench/window-shots.mjs OUT_FOLDER XWIN MARL WORK_FOLDER
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, simulatedEnvironment, startMarl, startBrowser } from '../e2e/harness.mjs';

const [out, xwin, marl, work] = process.argv.slice(2);
const WIDTH = 1120;
const HEIGHT = 760;
const log = (text) => console.log(`screenshots: ${text}`);
const x = (...args) => execFileSync(xwin, args, { stdio: ['ignore', 'pipe', 'inherit'] }).toString();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const saved = [];

function seedDemo(folder) {
	mkdirSync(folder, { recursive: true });
	execFileSync(join(ROOT, 'sim/seed-demo'), [folder], { stdio: 'ignore' });
}

// The native window, as `scripts/run --simulated` starts it, in folders of its own.
function startNative() {
	const folder = join(work, 'native');
	for (const name of ['home', 'config', 'data', 'cache', 'run']) mkdirSync(join(folder, name), { recursive: true, mode: 0o700 });
	seedDemo(join(folder, 'sim'));
	const sim = join(folder, 'sim');
	const child = spawn(marl, [], {
		cwd: ROOT,
		env: {
			...simulatedEnvironment(folder, sim),
			XDG_CACHE_HOME: join(folder, 'cache'),
			XDG_RUNTIME_DIR: join(folder, 'run')
		},
		stdio: ['ignore', 'ignore', 'inherit']
	});
	return child;
}

async function settle(page) {
	await page.waitForLoadState('networkidle').catch(() => {});
	await sleep(400);
	try {
		x('settle', 'Marl', '12', '900');
	} catch {
		// Something keeps moving (a spinner); the picture is taken all the same.
	}
}

// Clicks the control in both windows; it must lie inside the window as Chromium lays it out.
// Every control clicked here changes the picture, so a native window that shows the same pixels
// afterwards missed the click (it came while the page was still drawing): it is clicked again.
async function click(page, locator, what) {
	await locator.waitFor({ state: 'visible', timeout: 15_000 });
	const box = await locator.boundingBox();
	if (!box || box.y < 0 || box.y + box.height > HEIGHT || box.x < 0 || box.x + box.width > WIDTH)
		throw new Error(`${what} is outside the window (${JSON.stringify(box)})`);
	const cx = Math.round(box.x + box.width / 2);
	const cy = Math.round(box.y + box.height / 2);
	await page.mouse.click(cx, cy);
	await settle(page);
	// Hover first, so that a hover style alone does not count as a change.
	x('move', String(cx), String(cy));
	await sleep(400);
	const before = x('sum', 'Marl');
	x('click', 'Marl', String(cx), String(cy));
	await settle(page);
	if (x('sum', 'Marl') === before) {
		log(`clicking ${what} again: the window did not change (already shown, or the click came too early)`);
		x('click', 'Marl', String(cx), String(cy));
		await settle(page);
	}
}

async function key(page, chromiumKey, xKey) {
	await page.keyboard.press(chromiumKey);
	x('key', 'Marl', xKey);
	await settle(page);
}

function shot(name, theme) {
	const file = join(out, `${name}-${theme}.png`);
	x('shot', file);
	saved.push(file);
	log(`saved ${file}`);
}

// Every step runs even when one before it failed, so that a page still being built costs only
// its own pictures.
async function step(what, action) {
	try {
		await action();
	} catch (error) {
		log(`could not take "${what}": ${error.message.split('\n')[0]}`);
	}
}

async function pages(page, theme) {
	const link = (name) => page.getByRole('link', { name, exact: true });
	const settingsTab = (name) => page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name, exact: true });

	await step('discover', async () => {
		await key(page, 'Control+1', 'ctrl+1');
		shot('home-discover', theme);
	});
	await step('library', async () => {
		await key(page, 'Control+2', 'ctrl+2');
		shot('home-library', theme);
	});
	await step('updates', async () => {
		await click(page, page.getByRole('button', { name: /^Updates\b/ }).first(), 'Updates');
		shot('home-updates', theme);
	});
	await step('app', async () => {
		await click(page, page.locator('main a[href^="/app/"]').first(), 'an app link');
		shot('app', theme);
	});
	for (const tab of ['General', 'Appearance', 'Sources', 'Updates', 'About']) {
		await step(`settings ${tab}`, async () => {
			await key(page, 'Control+3', 'ctrl+3');
			await click(page, settingsTab(tab), `the ${tab} tab`);
			shot(`settings-${tab.toLowerCase()}`, theme);
		});
	}
	const through = [
		['scoop-buckets', 'Sources', link('Manage buckets')],
		['curated', 'Sources', link('Open catalog editor')],
		['changelog', 'About', link('View full changelog')],
		['activity', 'About', link('View activity')]
	];
	for (const [name, tab, target] of through) {
		await step(name, async () => {
			await key(page, 'Control+3', 'ctrl+3');
			await click(page, settingsTab(tab), `the ${tab} tab`);
			await click(page, target, name);
			shot(name, theme);
		});
	}
}

mkdirSync(out, { recursive: true });
const mirrorFolder = join(work, 'mirror');
seedDemo(join(mirrorFolder, 'sim'));
const mirror = await startMarl({ folder: mirrorFolder });
const browser = await startBrowser();
const native = startNative();
let failed = false;
try {
	const page = await browser.newPage();
	await page.setViewportSize({ width: WIDTH, height: HEIGHT });
	await page.goto(mirror.entry);
	x('wait', 'Marl', '30');
	await settle(page);
	await sleep(1500);
	await settle(page);

	// First run: the set-up screen, then the light theme and "Get started".
	const button = (name) => page.getByRole('button', { name, exact: true });
	await step('first run', async () => {
		await button('Get started').waitFor({ state: 'visible', timeout: 10_000 });
		shot('first-run', 'light');
		await click(page, button('Light'), 'Light');
		await click(page, button('Get started'), 'Get started');
	});
	await pages(page, 'light');

	await step('dark theme', async () => {
		await key(page, 'Control+3', 'ctrl+3');
		await click(page, page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Appearance', exact: true }), 'Appearance');
		await click(page, button('Dark'), 'Dark');
	});
	await pages(page, 'dark');
	if (page.errors.length) log(`the Chromium copy raised: ${page.errors.map((e) => e.message).join('; ')}`);
} catch (error) {
	failed = true;
	log(`failed: ${error.stack}`);
} finally {
	native.kill('SIGTERM');
	await browser.stop();
	await mirror.stop();
	await new Promise((done) => (native.exitCode === null ? native.once('exit', done) : done()));
}
log(`${saved.length} screenshots in ${out}`);
process.exit(failed || saved.length === 0 ? 1 : 0);
