// Steers the native window through every page, in light and dark, and saves a screenshot of each
// (scripts/screenshots runs it under its own X server). The window cannot be asked where its
// controls are, so the same front-end runs beside it in headless Chromium at the window's size
// (`out/marl --serve`, a demo machine of its own): each control is found there by its role and
// name, clicked there, and then clicked at the same place in the native window through XTEST;
// keyboard shortcuts are typed into both. The screenshots come from the native window only.
// The screen is the window's size and the window sits at its top left (scripts/screenshots).
// Two things the native window must draw as Chromium does are checked on the way, and the run
// fails when they are not: the cards' heights in each layout, and the focus ring of a result
// card's link that the arrow key reaches from the search field.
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
	for (const name of ['home', 'config', 'data', 'cache', 'run'])
		mkdirSync(join(folder, name), { recursive: true, mode: 0o700 });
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

// The page's event stream stays open, so the network never goes idle: the Chromium copy has settled
// once its document has not changed for a while (a spinner that never stops ends the wait at the cap).
async function settle(page) {
	await page.evaluate(
		({ quietMs, capMs }) =>
			new Promise((done) => {
				let timer = setTimeout(finish, quietMs);
				const cap = setTimeout(finish, capMs);
				const observer = new MutationObserver(() => {
					clearTimeout(timer);
					timer = setTimeout(finish, quietMs);
				});
				observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
				function finish() {
					observer.disconnect();
					clearTimeout(timer);
					clearTimeout(cap);
					done();
				}
			}),
		{ quietMs: 400, capMs: 10_000 }
	);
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

// What the native window draws wrong, checked against Chromium's layout of the same page.
const faults = [];

/**
 * The native window gives the cards the heights Chromium gives them: in a column inside the cards'
 * left padding, each card's top border (every card's but the first) is a one-pixel line, and the
 * distances between these lines are the cards' heights. They may differ by what the two engines'
 * fonts wrap differently (up to 40 %), not by a card that kept the other layout's size after a
 * toggle (a list row about as tall as a grid card, a grid card about as short as a row).
 */
async function checkCardHeights(page, what) {
	const { column, top, tops } = await page.evaluate(() => {
		const list = [...document.querySelectorAll('.pane-body .cards')].find((cards) => cards.getClientRects().length > 0);
		const cards = [...(list?.children ?? [])].filter((card) => card.matches('.app-card'));
		if (cards.length === 0) return { column: 0, top: 0, tops: [] };
		const first = cards[0].getBoundingClientRect();
		const inColumn = cards.filter((card) => Math.abs(card.getBoundingClientRect().left - first.left) < 1);
		return {
			column: Math.round(first.left + 6),
			top: Math.round(first.top),
			tops: inColumn.slice(1).map((card) => Math.round(card.getBoundingClientRect().top))
		};
	});
	const gaps = (ys) => ys.slice(1).map((y, index) => y - ys[index]);
	const expected = gaps(tops.filter((y) => y < HEIGHT - 2));
	// Away from the cards, so that no hover colour shows.
	x('move', String(WIDTH - 4), '4');
	await sleep(300);
	const colours = x('column', 'Marl', String(column)).trim().split('\n');
	// A one-pixel line: unlike the pixels above and below it, which are alike.
	const lines = [];
	for (let y = top + 10; y + 1 < colours.length; y += 1) {
		if (colours[y] !== colours[y - 1] && colours[y - 1] === colours[y + 1]) lines.push(y);
	}
	const drawn = gaps(lines);
	const count = Math.min(expected.length, drawn.length);
	const off = expected.slice(0, count).some((height, index) => Math.abs(drawn[index] - height) > height * 0.4);
	if (count === 0 || off) {
		faults.push(
			`${what}: Chromium's cards are ${expected.join(', ')} px tall, the native window's ${drawn.join(', ')} px`
		);
	} else {
		log(
			`${what}: the cards are as tall as in Chromium (${drawn.slice(0, count).join(', ')} px against ${expected.slice(0, count).join(', ')} px)`
		);
	}
}

/** The pixels of one column of the native window, top to bottom, as [r, g, b]. */
function nativeColumn(column) {
	return x('column', 'Marl', String(column))
		.trim()
		.split('\n')
		.map((hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)));
}

/**
 * The native window draws the focus ring of a result card's link when the arrow key moves the
 * focus there from the search field, as Chromium does: the ring's left edge, 4 to 6 px left of
 * the card's link part, is a vertical run of the accent colour in the native window's pixels that
 * was not there before the key.
 */
async function checkFocusRing(page, what, theme) {
	await key(page, 'Control+1', 'ctrl+1');
	await key(page, 'Control+k', 'ctrl+k');
	for (const letter of 'git') await key(page, letter, letter);
	const part = page.locator('.browse-panel [data-results] .app-card .link-part').first();
	await part.waitFor({ state: 'visible', timeout: 15_000 });
	const { left, top, bottom, accent } = await part.evaluate((element) => {
		const rect = element.getBoundingClientRect();
		const probe = document.createElement('span');
		probe.style.color = 'var(--accent)';
		document.body.append(probe);
		const colour = getComputedStyle(probe).color.match(/\d+/g).slice(0, 3).map(Number);
		probe.remove();
		return { left: rect.left, top: rect.top, bottom: rect.bottom, accent: colour };
	});
	const column = Math.round(left - 5);
	const isAccent = ([r, g, b]) => Math.abs(r - accent[0]) + Math.abs(g - accent[1]) + Math.abs(b - accent[2]) < 40;
	// The longest run of accent pixels near the card that the key added.
	const run = (before, after) => {
		let best = 0;
		let length = 0;
		for (let y = Math.max(0, Math.round(top) - 40); y < Math.min(after.length, Math.round(bottom) + 40); y += 1) {
			length = isAccent(after[y]) && !isAccent(before[y] ?? [0, 0, 0]) ? length + 1 : 0;
			best = Math.max(best, length);
		}
		return best;
	};
	x('move', String(WIDTH - 4), '4');
	await sleep(300);
	const before = nativeColumn(column);
	await key(page, 'ArrowDown', 'Down');
	const focusedLink = await page.evaluate(() => document.activeElement?.matches('.app-card a.app-link') ?? false);
	const drawn = run(before, nativeColumn(column));
	shot('home-focus-ring', theme);
	const wanted = Math.min(20, Math.round((bottom - top) / 2));
	if (!focusedLink || drawn < wanted) {
		faults.push(
			`${what}: ${focusedLink ? '' : 'Chromium did not move the focus to the card; '}the native window drew ${drawn} px of the ring's edge at x=${column} (at least ${wanted} wanted)`
		);
	} else {
		log(`${what}: the native window draws the ring (${drawn} px of its edge at x=${column})`);
	}
	// The search again, emptied and left.
	await key(page, 'Control+k', 'ctrl+k');
	await key(page, 'Escape', 'Escape');
	await key(page, 'Escape', 'Escape');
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
	const settingsTab = (name) =>
		page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name, exact: true });

	await step('focus ring', () => checkFocusRing(page, `the focus ring of a result card (${theme})`, theme));

	// Each layout after a toggle, in both views (the toggle sets the layout of both).
	const layouts = [
		['discover as a list', 'Control+1', 'ctrl+1', 'List view', 'home-discover-list'],
		['library as a list', 'Control+2', 'ctrl+2', null, 'home-library-list'],
		['library as a grid', null, null, 'Grid view', 'home-library'],
		['discover as a grid', 'Control+1', 'ctrl+1', null, 'home-discover']
	];
	for (const [what, chromiumKey, xKey, toggle, name] of layouts) {
		await step(what, async () => {
			if (chromiumKey) await key(page, chromiumKey, xKey);
			if (toggle) await click(page, page.getByRole('button', { name: toggle, exact: true }), toggle);
			await checkCardHeights(page, `${what} (${theme})`);
			shot(name, theme);
		});
		// The first Library row's uninstall question, and a card's install menu, open.
		if (name === 'home-library-list') {
			await step('uninstall question', async () => {
				const first = page.locator('.pane-body .app-card').first();
				await click(page, first.getByRole('button', { name: 'Uninstall', exact: true }), 'Uninstall');
				shot('home-uninstall-question', theme);
				await key(page, 'Escape', 'Escape');
			});
		}
		// In the list, where the rows near the top sit where Chromium puts them (taller grid cards,
		// from wider fonts, would move the caret away from where Chromium shows it).
		if (name === 'home-discover-list') {
			await step('install menu', async () => {
				await click(
					page,
					page.locator('.pane-body').getByRole('button', { name: 'Choose source' }).first(),
					'Choose source'
				);
				shot('home-install-menu', theme);
				await key(page, 'Escape', 'Escape');
			});
		}
	}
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
		await click(
			page,
			page
				.getByRole('navigation', { name: 'Settings sections' })
				.getByRole('button', { name: 'Appearance', exact: true }),
			'Appearance'
		);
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
for (const fault of faults) log(`FAULT: ${fault}`);
process.exit(failed || faults.length > 0 || saved.length === 0 ? 1 : 0);
