// Benchmark of the home route (not a test): prints the figures, checks nothing.
//   node bench/home-perf.mjs        (MARL_BIN picks the program; default out/marl)
// 0. The first card drawn, from the start of the page's navigation, with the built-in catalog
//    and with a catalog of 5,000 apps (MARL_CURATED), side by side.
// 1. With the built-in 204-app catalog: the render time after `get_curated` answers, and the
//    repaint after each keystroke in the Discover search field.
// 2. With a Library of 2,000 installed packages from the sim: the render time after
//    `list_installed` answers, and the repaint after each keystroke in the Library filter.
//    1 and 2 run MARL_BENCH_RUNS times (default 5), each on a fresh start: each run's median and
//    slowest key, then the median and spread of the runs' medians; the longest task is taken
//    over both pages of a run.
// The registry pass (2,000 entries, first start) is timed from its answer to the first Library
// card painted, beside the pass itself and each manager's own listing.
// 3. With icons on and every icon lookup left hanging (about 200 pending `app_icon` calls): the
//    longest task on the page's thread, the keystroke repaint meanwhile, and whether another
//    command still gets through.
// A repaint is measured from the input event to a message posted from the next animation
// frame (which runs once that frame has been painted), with performance marks. A key's list
// redraw is the paint of the last change inside the cards' pane (`.pane-body`): the next frame's
// for a change made outside the frame callbacks, the current frame's for one made by a frame
// callback, which that frame paints. Keys that change nothing there are counted apart. Keys are
// typed once the start-up scans have ended.
import { createServer } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntry, startBrowser, startMarl } from '../e2e/harness.mjs';
import { SETTINGS } from '../e2e/home-fixtures.mjs';
import { bigCatalog, bigRegistry, seedLibrary } from './fixtures.mjs';

// Runs in the page before its own scripts: seeds the settings and records what the bench reads.
function instrument(settings) {
	if (!localStorage.getItem('marl-settings')) localStorage.setItem('marl-settings', JSON.stringify(settings));
	const bench = (window.__bench = { repaints: [], redraws: [], unchanged: [], longest: 0, longTasks: 0 });
	new PerformanceObserver((list) => {
		for (const entry of list.getEntries()) {
			bench.longTasks += 1;
			bench.longest = Math.max(bench.longest, entry.duration);
		}
	}).observe({ type: 'longtask', buffered: true });
	const nextFrame = window.requestAnimationFrame.bind(window);
	const afterPaint = (done) =>
		nextFrame(() => {
			const channel = new MessageChannel();
			channel.port1.onmessage = () => done(performance.now());
			channel.port2.postMessage(0);
		});
	bench.afterPaint = () => new Promise(afterPaint);
	// A change made by an animation-frame callback is painted in that same frame, not the next:
	// while the page's frame callbacks run, a change's paint is the end of the current frame.
	let frameWaiters = null;
	window.requestAnimationFrame = (callback) =>
		nextFrame((time) => {
			if (!frameWaiters) {
				const waiters = (frameWaiters = []);
				const channel = new MessageChannel();
				channel.port1.onmessage = () => {
					frameWaiters = null;
					const painted = performance.now();
					for (const done of waiters) done(painted);
				};
				channel.port2.postMessage(0);
			}
			callback(time);
		});
	const paintOfChange = (done) => (frameWaiters ? frameWaiters.push(done) : afterPaint(done));
	// The first card's paint, from the start of the navigation.
	const firstCard = new MutationObserver(() => {
		if (!document.querySelector('.app-card')) return;
		firstCard.disconnect();
		paintOfChange((painted) => (bench.firstCard = painted));
	});
	firstCard.observe(document, { childList: true, subtree: true });
	// For each keystroke: the paint that shows the character, and the paint after the last change
	// in the watched pane (the later of the two), or none when the key changed nothing there.
	let typing = null;
	let watcher = null;
	bench.watch = (selector) => {
		watcher?.disconnect();
		watcher = new MutationObserver(() => {
			const key = typing;
			if (!key) return;
			key.changed = true;
			paintOfChange((painted) => (key.redrawn = painted));
		});
		watcher.observe(document.querySelector(selector), {
			childList: true,
			subtree: true,
			characterData: true,
			attributes: true
		});
	};
	const finish = (key) => {
		if (key.changed) bench.redraws.push(Math.max(key.redrawn ?? 0, key.painted) - key.start);
		else bench.unchanged.push(key.painted - key.start);
	};
	document.addEventListener(
		'input',
		() => {
			const n = bench.repaints.length;
			if (typing) finish(typing);
			const key = (typing = { start: performance.now(), painted: 0, redrawn: null, changed: false });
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
		if (typing) finish(typing);
		typing = null;
	};
	/** From the answer of `command` to the paint once `ready()` holds. */
	bench.renderAfter = (command, ready) =>
		new Promise((resolve) => {
			const check = () => {
				const answer = performance
					.getEntriesByType('resource')
					.filter((entry) => entry.name.endsWith(`/__marl/invoke/${command}`))
					.at(-1);
				if (!answer || !ready()) return;
				observer.disconnect();
				paintOfChange((painted) => resolve(painted - answer.responseEnd));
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
	await page.scansEnded();
	await field.click();
	await page.evaluate(() => {
		const bench = window.__bench;
		bench.repaints.length = bench.redraws.length = bench.unchanged.length = 0;
		bench.watch('.pane-body');
	});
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
		const bench = window.__bench;
		return { echo: [...bench.repaints], list: [...bench.redraws], unchanged: [...bench.unchanged] };
	});
}

// The page's back-end calls still out (icon lookups aside), and when the last one ended.
function trackCalls(page) {
	let pending = 0;
	let last = Date.now();
	const isCall = (request) => request.url().includes('/__marl/invoke/') && !request.url().endsWith('/app_icon');
	const ended = (request) => isCall(request) && ((pending -= 1), (last = Date.now()));
	page.on('request', (request) => isCall(request) && ((pending += 1), (last = Date.now())));
	page.on('requestfinished', ended);
	page.on('requestfailed', ended);
	/** Waits until no call has been out for half a second (at most a minute). */
	page.scansEnded = async () => {
		const deadline = Date.now() + 60_000;
		while ((pending > 0 || Date.now() - last < 500) && Date.now() < deadline) await page.waitForTimeout(100);
	};
}

async function openPage(browser, marl, path, settings = {}) {
	const page = await browser.newPage();
	trackCalls(page);
	await page.setViewportSize({ width: 1280, height: 800 });
	await page.addInitScript(instrument, { ...SETTINGS, ...settings });
	await openEntry(page, marl);
	if (path !== '/') await page.goto(marl.origin + path);
	return page;
}

const browser = await startBrowser();
const figures = {};

// 0: the first card, with the built-in catalog and with 5,000 apps, each on a fresh start.
{
	const scratch = mkdtempSync(join(tmpdir(), 'marl-bench-'));
	writeFileSync(join(scratch, 'catalog.json'), JSON.stringify(bigCatalog(5000)));
	const firstCard = async (env) => {
		const marl = await startMarl({ env });
		const page = await openPage(browser, marl, '/');
		await page.waitForFunction(() => window.__bench.firstCard !== undefined, null, { timeout: 60_000 });
		const figure = await page.evaluate(() => {
			const answer = performance
				.getEntriesByType('resource')
				.filter((entry) => entry.name.endsWith('/__marl/invoke/get_curated'))
				.at(-1);
			return { card: window.__bench.firstCard, asked: answer?.startTime ?? NaN, answered: answer?.responseEnd ?? NaN };
		});
		await page.context().close();
		await marl.stop();
		return figure;
	};
	figures.firstCardBuiltIn = await firstCard({});
	figures.firstCardBig = await firstCard({ MARL_CURATED: join(scratch, 'catalog.json') });
	rmSync(scratch, { recursive: true, force: true });
}

// The registry pass on a first start (no cached list), 2,000 entries: its answer as the page saw
// it (the median of three starts), against each manager's own list_installed asked alone once the
// page's scans have ended.
{
	const passes = [];
	for (let start = 0; start < 3; start += 1) {
		const marl = await startMarl();
		writeFileSync(join(marl.sim, 'registry.reg'), bigRegistry(2000));
		const page = await openPage(browser, marl, '/?view=library');
		passes.push(
			await page.evaluate(
				() =>
					new Promise((resolve) => {
						const check = () => {
							const entry = performance
								.getEntriesByType('resource')
								.find(({ name }) => name.endsWith('/__marl/invoke/list_installed_fast'));
							if (!entry || window.__bench.firstCard === undefined) return setTimeout(check, 20);
							resolve({
								took: entry.responseEnd - entry.startTime,
								answered: entry.responseEnd,
								card: window.__bench.firstCard - entry.responseEnd
							});
						};
						check();
					})
			)
		);
		await page.scansEnded();
		if (start === 2) {
			figures.managerLists = {};
			for (const source of ['winget', 'scoop', 'choco', 'msstore']) {
				const times = [];
				for (let round = 0; round < 3; round += 1) {
					const started = performance.now();
					await marl.invoke('list_installed', { sources: [source] });
					times.push(performance.now() - started);
				}
				figures.managerLists[source] = median(times);
			}
		}
		await page.context().close();
		await marl.stop();
	}
	figures.fastPass = {
		took: median(passes.map((pass) => pass.took)),
		answered: median(passes.map((pass) => pass.answered)),
		cards: passes.map((pass) => pass.card)
	};
}

// 1 and 2: the catalog, then the Library of 2,000, on fresh starts.
figures.runs = [];
for (let run = 0; run < Number(process.env.MARL_BENCH_RUNS ?? 5); run += 1) {
	const figure = {};
	const marl = await startMarl();
	seedLibrary(marl.sim, 2000);
	const page = await openPage(browser, marl, '/');
	figure.discoverRender = await page.evaluate(() =>
		window.__bench.renderAfter('get_curated', () => document.querySelectorAll('.app-card').length >= 24)
	);
	figure.catalogCards = await page.locator('.app-card').count();
	figure.catalogApps = Number(await page.locator('nav.rail .rail-entry').first().locator('.count').textContent());
	const search = page.getByRole('textbox', { name: 'Search apps' });
	figure.searchRepaints = await typeInto(page, search, 'studio code');
	const discoverLongest = await page.evaluate(() => window.__bench.longest);

	// Without a cached list, so that the rows drawn are the ones list_installed answered.
	await page.scansEnded();
	await page.evaluate(() => localStorage.removeItem('marl-installed-cache'));
	await page.goto(marl.origin + '/?view=library');
	figure.libraryRender = await page.evaluate(() =>
		window.__bench.renderAfter('list_installed', () => document.querySelectorAll('.app-card').length >= 24)
	);
	figure.libraryRows = await page.locator('.app-card').count();
	figure.libraryApps = Number(await page.locator('nav.rail .rail-entry').first().locator('.count').textContent());
	const filter = page.getByRole('textbox', { name: 'Filter apps' });
	figure.filterRepaints = await typeInto(page, filter, 'raven 1');
	// The navigation started a new document, with a tally of its own.
	figure.longestTask = Math.max(discoverLongest, await page.evaluate(() => window.__bench.longest));
	figures.runs.push(figure);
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
const cardLine = (label, { card, asked, answered }) =>
	`${label} ${ms(card)} (get_curated asked at ${ms(asked)}, answered at ${ms(answered)})`;
console.log(
	`  First card from navigation: ${cardLine('5,000 apps', figures.firstCardBig)}; ` +
		`${cardLine('built-in catalog', figures.firstCardBuiltIn)}  (goal: 5,000 apps ≤ 1000 ms)`
);
const keys = (label, { echo, list, unchanged }) =>
	console.log(
		`  ${label} per keystroke (${echo.length}): repaint median ${ms(median(echo))}, max ${ms(Math.max(...echo))}; ` +
			`cards redrawn (${list.length} keys) median ${ms(median(list))}, max ${ms(Math.max(...list))}  (goal ≤ 16 ms); ` +
			`${unchanged.length} keys changed no card, repaint median ${ms(median(unchanged))}`
	);
const runs = figures.runs;
const spread = (values) => `median ${ms(median(values))}, ${ms(Math.min(...values))} to ${ms(Math.max(...values))}`;
console.log(
	`  Discover render after get_curated (${runs[0].catalogApps} apps, first ${runs[0].catalogCards} cards drawn), ` +
		`${runs.length} runs: ${spread(runs.map((run) => run.discoverRender))}  (goal ≤ 300 ms)`
);
{
	const [slowest, slowestTime] = Object.entries(figures.managerLists).sort((a, b) => b[1] - a[1])[0];
	console.log(
		`  Registry pass of 2,000 entries on a first start, as the page saw it (median of 3): ${ms(figures.fastPass.took)} ` +
			`(answered ${ms(figures.fastPass.answered)} from navigation); the slowest manager's own list_installed ` +
			`(${slowest}): ${ms(slowestTime)}; ratio ${(figures.fastPass.took / slowestTime).toFixed(2)}  (goal ≤ 0.1)`
	);
	console.log(
		`  First Library card painted after the registry pass answered: ${figures.fastPass.cards.map(ms).join(', ')}  (goal ≤ 100 ms)`
	);
}
// Each run's median and slowest key, and the runs' medians against the goal.
const keyRuns = (label, pick) => {
	const perRun = runs.map((run) => pick(run).list);
	const medians = perRun.map(median);
	const over = medians.filter((value) => value > 16).length;
	console.log(
		`  ${label}, cards redrawn per key, ${runs.length} runs: ${spread(medians)} over the runs' medians; ` +
			`each run's median / slowest: ${perRun.map((list) => `${ms(median(list))} / ${ms(Math.max(...list))}`).join(', ')}  ` +
			`(goal ≤ 16 ms in every run: ${over ? `${over} over` : 'met'})`
	);
	const echoes = runs.map((run) => median(pick(run).echo));
	const unchanged = runs.flatMap((run) => pick(run).unchanged);
	console.log(
		`    repaint (echo) per key: ${spread(echoes)} over the runs' medians; ${unchanged.length} keys changed no card`
	);
};
keyRuns('Search field', (run) => run.searchRepaints);
console.log(
	`  Library render after list_installed (${runs[0].libraryApps} apps, first ${runs[0].libraryRows} rows drawn), ` +
		`${runs.length} runs: ${spread(runs.map((run) => run.libraryRender))}  (goal ≤ 300 ms)`
);
keyRuns('Library filter', (run) => run.filterRepaints);
console.log(`  Longest task over both pages, per run: ${spread(runs.map((run) => run.longestTask))}`);
console.log(
	`  Icons on, ${figures.iconCards} cards drawn: ${figures.iconsWaiting} icons waiting, ${figures.iconCallsPending} app_icon ` +
		`requests on the wire (${figures.iconLookupsHeld} lookups held at the hanging icon service)`
);
keys('  Search field meanwhile', figures.iconSearchRepaints);
console.log(`    longest task meanwhile: ${ms(figures.iconLongest)}`);
console.log(`    another command meanwhile: ${figures.commandDuringIcons}`);
