// Benchmark of the home route (not a test): prints the figures, checks nothing.
//   node bench/home-perf.mjs        (MARL_BIN picks the program; default out/marl)
// 1. With the built-in 204-app catalog: the render time after `get_curated` answers, and the
//    repaint after each keystroke in the Discover search field.
// 2. With a Library of 2,000 installed packages from the sim: the render time after
//    `list_installed` answers, and the repaint after each keystroke in the Library filter.
// 3. With icons on and every icon lookup left hanging (about 200 pending `app_icon` calls): the
//    longest task on the page's thread, the keystroke repaint meanwhile, and whether another
//    command still gets through.
// A repaint is measured from the input event to a message posted from the next animation
// frame (which runs once that frame has been painted), with performance marks.
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openEntry, startBrowser, startMarl } from '../e2e/harness.mjs';
import { SETTINGS } from '../e2e/home-fixtures.mjs';

const WORDS = [
	'alpha',
	'bravo',
	'cedar',
	'delta',
	'ember',
	'fjord',
	'gamma',
	'harbor',
	'indigo',
	'juniper',
	'kepler',
	'lumen',
	'maple',
	'nova',
	'onyx',
	'pixel',
	'quartz',
	'raven',
	'sable',
	'tundra',
	'umber',
	'vortex',
	'willow',
	'xenon'
];

/** A sim machine with `count` winget packages, all installed. */
function seedLibrary(sim, count) {
	const winget = [];
	const installed = {};
	for (let i = 0; i < count; i += 1) {
		const name = `${WORDS[i % WORDS.length]} ${WORDS[(i * 7 + 3) % WORDS.length]} ${i}`;
		const id = `Bench.${WORDS[i % WORDS.length]}${i}`;
		winget.push({ id, name, version: '2.0', publisher: 'Bench' });
		installed[id] = { version: i % 10 === 0 ? '1.0' : '2.0' };
	}
	writeFileSync(join(sim, 'catalog.json'), JSON.stringify({ winget, msstore: [], choco: [], scoop: [] }));
	writeFileSync(join(sim, 'state.json'), JSON.stringify({ winget: installed, scoop: { buckets: ['main'], apps: {} } }));
}

// Runs in the page before its own scripts: seeds the settings and records what the bench reads.
function instrument(settings) {
	if (!localStorage.getItem('marl-settings')) localStorage.setItem('marl-settings', JSON.stringify(settings));
	const bench = (window.__bench = { repaints: [], redraws: [], longest: 0, longTasks: 0 });
	new PerformanceObserver((list) => {
		for (const entry of list.getEntries()) {
			bench.longTasks += 1;
			bench.longest = Math.max(bench.longest, entry.duration);
		}
	}).observe({ type: 'longtask', buffered: true });
	const afterPaint = (done) =>
		requestAnimationFrame(() => {
			const channel = new MessageChannel();
			channel.port1.onmessage = () => done(performance.now());
			channel.port2.postMessage(0);
		});
	bench.afterPaint = () => new Promise(afterPaint);
	// For each keystroke: the paint that shows the character, and the paint after the list it
	// filters was last changed (the later of the two when the list did not change).
	let typing = null;
	const redrawn = new MutationObserver(() => {
		const key = typing;
		if (!key) return;
		afterPaint((painted) => (key.redrawn = painted));
	});
	redrawn.observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
	document.addEventListener(
		'input',
		() => {
			const n = bench.repaints.length;
			if (typing) bench.redraws.push(Math.max(typing.redrawn ?? 0, typing.painted) - typing.start);
			const key = (typing = { start: performance.now(), painted: 0, redrawn: null });
			performance.mark(`key-${n}`);
			afterPaint((painted) => {
				key.painted = painted;
				performance.mark(`painted-${n}`);
				bench.repaints.push(performance.measure(`repaint-${n}`, `key-${n}`, `painted-${n}`).duration);
			});
		},
		true
	);
	bench.flush = () => {
		if (typing) bench.redraws.push(Math.max(typing.redrawn ?? 0, typing.painted) - typing.start);
		typing = null;
	};
	/** From the answer of `command` to the paint once `ready()` holds. */
	bench.renderAfter = (command, ready) =>
		new Promise((resolve) => {
			const check = () => {
				if (!ready()) return;
				observer.disconnect();
				afterPaint((painted) => {
					const answer = performance
						.getEntriesByType('resource')
						.filter((entry) => entry.name.endsWith(`/__marl/invoke/${command}`))
						.at(-1);
					resolve(answer ? painted - answer.responseEnd : NaN);
				});
			};
			const observer = new MutationObserver(check);
			observer.observe(document, { childList: true, subtree: true });
			check();
		});
}

const median = (values) => {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};
const ms = (value) => `${value.toFixed(1)} ms`;

async function typeInto(page, field, text) {
	await field.click();
	await page.evaluate(() => ((window.__bench.repaints.length = 0), (window.__bench.redraws.length = 0)));
	for (const char of text) {
		await page.keyboard.type(char);
		await page.waitForTimeout(120);
	}
	for (let i = 0; i < text.length; i += 1) {
		await page.keyboard.press('Backspace');
		await page.waitForTimeout(120);
	}
	await page.waitForTimeout(300);
	return page.evaluate(() => {
		window.__bench.flush();
		return { echo: [...window.__bench.repaints], list: [...window.__bench.redraws] };
	});
}

async function openPage(browser, marl, path, settings = {}) {
	const page = await browser.newPage();
	await page.setViewportSize({ width: 1280, height: 800 });
	await page.addInitScript(instrument, { ...SETTINGS, ...settings });
	await openEntry(page, marl);
	if (path !== '/') await page.goto(marl.origin + path);
	return page;
}

const browser = await startBrowser();
const figures = {};

// 1 and 2: the catalog, then the Library of 2,000.
{
	const marl = await startMarl();
	seedLibrary(marl.sim, 2000);
	const page = await openPage(browser, marl, '/');
	figures.discoverRender = await page.evaluate(() =>
		window.__bench.renderAfter('get_curated', () => document.querySelectorAll('.app-card').length >= 24)
	);
	figures.catalogCards = await page.locator('.app-card').count();
	figures.catalogApps = Number(await page.locator('nav.rail .rail-entry').first().locator('.count').textContent());
	const search = page.getByRole('textbox', { name: 'Search apps' });
	figures.searchRepaints = await typeInto(page, search, 'studio code');

	await page.goto(marl.origin + '/?view=library');
	figures.libraryRender = await page.evaluate(() =>
		window.__bench.renderAfter('list_installed', () => document.querySelectorAll('.app-card').length >= 24)
	);
	figures.libraryRows = await page.locator('.app-card').count();
	figures.libraryApps = Number(await page.locator('nav.rail .rail-entry').first().locator('.count').textContent());
	const filter = page.getByRole('textbox', { name: 'Filter apps' });
	figures.filterRepaints = await typeInto(page, filter, 'raven 1');
	figures.longestTask = await page.evaluate(() => window.__bench.longest);
	await page.context().close();
	await marl.stop();
}

// 3: icons on, every lookup hanging on a favicon service that never answers.
{
	const held = [];
	const server = createServer((request, response) => held.push(response));
	await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
	const saved = { ...process.env };
	Object.assign(process.env, {
		MARL_FAVICON_SERVICE: `http://127.0.0.1:${server.address().port}`,
		MARL_STEAM_IMAGES: `http://127.0.0.1:${server.address().port}`
	});
	const marl = await startMarl();
	process.env = saved;
	const page = await openPage(browser, marl, '/', { downloadIcons: true });
	let pending = 0;
	page.on('request', (request) => request.url().endsWith('/app_icon') && (pending += 1));
	page.on('requestfinished', (request) => request.url().endsWith('/app_icon') && (pending -= 1));
	await page.locator('.app-card').first().waitFor();
	// Draw every card, so that every one of them asks for its icon.
	for (let round = 0; round < 30 && (await page.locator('.app-card').count()) < 204; round += 1) {
		await page.locator('.pane-body').evaluate((body) => body.scrollTo(0, body.scrollHeight));
		await page.waitForTimeout(100);
	}
	await page.locator('.pane-body').evaluate((body) => body.scrollTo(0, 0));
	await page.waitForTimeout(3000);
	figures.iconCards = await page.locator('.app-card').count();
	figures.iconsWaiting = await page.locator('.app-card .skeleton').count();
	figures.iconCallsPending = pending;
	figures.iconLookupsHeld = held.length;
	await page.evaluate(() => ((window.__bench.longest = 0), (window.__bench.longTasks = 0)));
	figures.iconSearchRepaints = await typeInto(page, page.getByRole('textbox', { name: 'Search apps' }), 'firefox');
	figures.iconLongest = await page.evaluate(() => window.__bench.longest);
	// Another command while the icon calls are out: the page's transport shares its connections.
	const started = Date.now();
	const answered = await page
		.evaluate(
			(token) =>
				new Promise((resolve) => {
					const timer = setTimeout(() => resolve(false), 5000);
					fetch('/__marl/invoke/detect_managers', {
						method: 'POST',
						headers: { 'Content-Type': 'application/json', 'X-Marl-Token': token },
						body: '{}'
					}).then((response) => (clearTimeout(timer), resolve(response.ok)));
				}),
			marl.token
		)
		.catch(() => false);
	figures.commandDuringIcons = answered ? `${Date.now() - started} ms` : 'no answer within 5 s';
	await page.context().close();
	await marl.stop();
	for (const response of held) response.destroy();
	server.close();
}

await browser.stop();

console.log('Home route benchmark (headless Chromium)');
console.log(
	`  Discover render after get_curated (${figures.catalogApps} apps, first ${figures.catalogCards} cards drawn): ${ms(figures.discoverRender)}  (goal ≤ 300 ms)`
);
const keys = (label, { echo, list }) =>
	console.log(
		`  ${label} per keystroke (${echo.length}): repaint median ${ms(median(echo))}, max ${ms(Math.max(...echo))}; ` +
			`list redrawn median ${ms(median(list))}, max ${ms(Math.max(...list))}  (goal ≤ 16 ms)`
	);
keys('Search field', figures.searchRepaints);
console.log(
	`  Library render after list_installed (${figures.libraryApps} apps, first ${figures.libraryRows} rows drawn): ${ms(figures.libraryRender)}  (goal ≤ 300 ms)`
);
keys('Library filter', figures.filterRepaints);
console.log(`  Longest task in the runs above: ${ms(figures.longestTask)}`);
console.log(
	`  Icons on, ${figures.iconCards} cards drawn: ${figures.iconsWaiting} icons waiting, ${figures.iconCallsPending} app_icon ` +
		`requests on the wire (${figures.iconLookupsHeld} lookups held at the hanging icon service)`
);
keys('  Search field meanwhile', figures.iconSearchRepaints);
console.log(`    longest task meanwhile: ${ms(figures.iconLongest)}`);
console.log(`    another command meanwhile: ${figures.commandDuringIcons}`);
