// End to end: the program serves its embedded front-end on 127.0.0.1 and the page reaches the
// back-end through it, driven by a real browser.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';

import { BUILD_DIR, openEntry, seedSettings, settles, startBrowser, startMarl } from './harness.mjs';

// Generous: the machine running the suite may be busy.
const TEST = { timeout: 180_000 };
const OPERATION = 90_000;

const ROUTES = ['/settings', '/settings/', '/app/scoop/extras%2Fvlc'];
const CONTENT_TYPES = {
	'.html': 'text/html',
	'.js': 'text/javascript',
	'.css': 'text/css',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.woff': 'application/font-woff',
	'.woff2': 'application/font-woff'
};

function builtFiles(folder = BUILD_DIR) {
	return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
		const path = join(folder, entry.name);
		return entry.isDirectory() ? builtFiles(path) : [path];
	});
}

/** The address path of a built file, each segment percent-encoded. */
function addressOf(file) {
	return '/' + relative(BUILD_DIR, file).split(sep).map(encodeURIComponent).join('/');
}

describe('the loopback server', () => {
	let browser;
	let marl;
	let page;

	before(async () => {
		assert.ok(existsSync(join(BUILD_DIR, 'index.html')), 'the front-end is not built (build/index.html)');
		browser = await startBrowser();
	});
	after(async () => {
		await browser?.stop();
	});
	beforeEach(async () => {
		page = await browser.newPage();
	});
	afterEach(async () => {
		await page?.context().close();
		if (marl) {
			const { code } = await marl.stop();
			marl = undefined;
			assert.equal(code, 0, 'marl --serve ends with exit code 0 when asked to stop');
		}
	});

	it('serves every built file byte for byte with its content type', TEST, async () => {
		marl = await startMarl();
		const files = builtFiles();
		assert.ok(files.length > 0);
		for (const file of files) {
			const address = addressOf(file);
			const response = await marl.request(address);
			assert.equal(response.status, 200, address);
			assert.equal(response.headers['content-type'], CONTENT_TYPES[extname(file)], address);
			assert.equal(response.headers['content-security-policy'], undefined, address);
			assert.ok(response.body.equals(readFileSync(file)), `${address} differs`);
		}

		const stamp = await marl.request('/_app/version.json');
		assert.equal(stamp.headers['content-type'], 'application/json');
		assert.match(JSON.parse(stamp.body.toString('utf8')).version, /^\d+$/);
	});

	it('answers client routes with the page, also after a reload in the browser', TEST, async () => {
		marl = await startMarl();
		const index = readFileSync(join(BUILD_DIR, 'index.html'));
		for (const route of ROUTES) {
			const response = await marl.request(route);
			assert.equal(response.status, 200, route);
			assert.equal(response.headers['content-type'], 'text/html', route);
			assert.ok(response.body.equals(index), `${route} is not index.html`);
		}

		await page.goto(marl.entry);
		for (const route of ROUTES) {
			await page.goto(marl.origin + route);
			const reloaded = await page.reload();
			assert.equal(reloaded.status(), 200, route);
			assert.equal(reloaded.headers()['content-type'], 'text/html', route);
			assert.equal(await page.title(), 'Marl', route);
			// The router started inside the page's one container and drew something there.
			await page.waitForFunction(() => document.querySelector('body > div')?.querySelector(':scope > :not(script)'));
		}
		assert.deepEqual(page.errors, []);
	});

	it('draws the frame and detects the managers through the server at start', TEST, async () => {
		marl = await startMarl({ simState: { present: { choco: false } } });
		const expected = await marl.invoke('detect_managers');
		assert.deepEqual(
			expected.map((status) => status.source),
			['winget', 'scoop', 'choco', 'msstore']
		);
		assert.equal(expected.find((status) => status.source === 'choco').available, false);

		await seedSettings(page, { setupComplete: true });
		const detection = page.waitForResponse((r) => r.url().endsWith('/__marl/invoke/detect_managers'));
		await page.goto(marl.entry);
		assert.equal(new URL(page.url()).pathname, '/');
		const answer = await detection;
		assert.equal(answer.status(), 200);
		assert.deepEqual(await answer.json(), expected);
		await page.getByRole('link', { name: 'Home' }).waitFor();
		await page.getByRole('button', { name: 'Close' }).waitFor();
		assert.deepEqual(page.errors, []);
	});

	it('refuses a call from a page of another origin', TEST, async () => {
		marl = await startMarl();
		const { port } = new URL(marl.origin);
		const foreign = createServer((_, response) => {
			response.writeHead(200, { 'Content-Type': 'text/html' });
			response.end(`<!doctype html><script>
				fetch('http://127.0.0.1:${port}/__marl/invoke/detect_managers', {
					method: 'POST', mode: 'no-cors', credentials: 'include', body: '{}'
				});
			</script>`);
		});
		await new Promise((ready) => foreign.listen(0, '127.0.0.1', ready));
		try {
			const refused = page.waitForResponse((r) => r.url().endsWith('/__marl/invoke/detect_managers'));
			await page.goto(`http://127.0.0.1:${foreign.address().port}/`);
			const response = await refused;
			assert.equal(response.status(), 401);
			assert.equal(await response.text(), 'Unauthorized');
			// The command never ran: no package manager was asked anything.
			assert.equal(existsSync(join(marl.sim, 'calls.log')), false);
		} finally {
			foreign.closeAllConnections();
			await new Promise((done) => foreign.close(done));
		}
	});

	it('is never shown in a frame of another page, and uses no token when it is', TEST, async () => {
		marl = await startMarl();
		// Another server on 127.0.0.1 shares the tab's storage with Marl's page (a site ignores
		// the port), and would hide Marl's page under a bait of its own.
		const framing = createServer((_, response) => {
			response.writeHead(200, { 'Content-Type': 'text/html' });
			response.end(`<!doctype html><title>framing</title>
				<iframe title="hidden" src="${marl.origin}/settings" style="opacity: 0"></iframe>`);
		});
		await new Promise((ready) => framing.listen(0, '127.0.0.1', ready));
		const framingAddress = `http://127.0.0.1:${framing.address().port}/`;
		try {
			await seedSettings(page, { setupComplete: true });
			await openEntry(page, marl);
			await page.getByRole('link', { name: 'Home' }).waitFor();
			const asked = [];
			page.on('request', (request) => {
				if (request.frame() !== page.mainFrame() && new URL(request.url()).pathname.startsWith('/__marl/'))
					asked.push(request);
			});
			const framed = () => page.frames().find((frame) => frame !== page.mainFrame());

			// The browser will not draw it there at all.
			const refused = page.waitForResponse((r) => r.url() === `${marl.origin}/settings`);
			await page.goto(framingAddress);
			assert.equal((await refused).headers()['x-frame-options'], 'DENY');
			await settles(() => framed()?.url().startsWith(marl.origin), false, 'the frame shows another page');
			assert.equal(await framed().getByRole('link', { name: 'Home' }).count(), 0);

			// With the header taken away on the way, the page itself still uses no token.
			await page.route(`${marl.origin}/**`, async (route) => {
				const response = await route.fetch();
				const headers = { ...response.headers() };
				delete headers['x-frame-options'];
				await route.fulfill({ response, headers });
			});
			await page.reload();
			await framed().getByRole('link', { name: 'Home' }).waitFor();
			await settles(() => asked.length > 0, true, 'the framed page asks the back-end');
			// Refused, so nothing ran.
			for (const request of asked) {
				assert.equal(request.headers()['x-marl-token'], undefined, request.url());
				assert.equal((await request.response())?.status(), 401, request.url());
			}
		} finally {
			framing.closeAllConnections();
			await new Promise((done) => framing.close(done));
		}
	});

	it('never lets the token reach another server on 127.0.0.1', TEST, async () => {
		marl = await startMarl();
		const seen = [];
		const other = createServer((request, response) => {
			seen.push(JSON.stringify({ url: request.url, headers: request.headers }));
			response.writeHead(200, { 'Content-Type': 'text/html' });
			response.end('<!doctype html><title>other</title>');
		});
		await new Promise((ready) => other.listen(0, '127.0.0.1', ready));
		const elsewhere = `http://127.0.0.1:${other.address().port}/page`;
		try {
			await seedSettings(page, { setupComplete: true });
			await page.goto(marl.entry);
			await page.getByRole('link', { name: 'Home' }).waitFor();
			assert.equal(page.url(), `${marl.origin}/`, 'the token is taken out of the address');

			// A link followed from Marl's page, and a typed visit.
			await page.evaluate((address) => {
				const link = document.createElement('a');
				link.href = address;
				link.textContent = 'elsewhere';
				document.body.append(link);
			}, elsewhere);
			await Promise.all([page.waitForURL(elsewhere), page.getByRole('link', { name: 'elsewhere' }).click()]);
			await page.goto(elsewhere);
			// Both visits, and whatever the browser fetched on its own (its icon).
			assert.equal(seen.filter((request) => request.includes('"url":"/page"')).length, 2);
			for (const request of seen) {
				assert.ok(!request.includes(marl.token), request);
				assert.ok(!request.toLowerCase().includes('"cookie"'), request);
			}

			// Back in the tab, a page address opens without the entry address and reaches the back-end.
			const detection = page.waitForResponse((r) => r.url().endsWith('/__marl/invoke/detect_managers'));
			await page.goto(`${marl.origin}/settings`);
			assert.equal((await detection).status(), 200);
			await page.reload();
			await page.getByRole('link', { name: 'Home' }).waitFor();
			assert.deepEqual(page.errors, []);
		} finally {
			other.closeAllConnections();
			await new Promise((done) => other.close(done));
		}
	});

	it('covers the page with the overlay for late errors and unhandled rejections', TEST, async () => {
		marl = await startMarl();
		await seedSettings(page, { setupComplete: true });
		await page.goto(marl.entry);
		await page.getByRole('link', { name: 'Home' }).waitFor();

		await page.evaluate(() => {
			setTimeout(() => {
				throw new Error('late failure');
			}, 10);
		});
		const overlays = page.locator('body > pre');
		await overlays.first().waitFor();
		await settles(
			() => overlays.first().textContent(),
			/^Startup error\n\nUncaught Error: late failure\n.*:\d+\n\nError: late failure\n {4}at /s
		);

		await page.evaluate(() => {
			Promise.reject(new Error('nobody waits'));
		});
		await overlays.nth(1).waitFor();
		await settles(() => overlays.nth(1).textContent(), /^Unhandled rejection\n\nError: nobody waits\n {4}at /);

		const style = await overlays.nth(1).evaluate((pre) => {
			const s = getComputedStyle(pre);
			return [s.position, s.zIndex, s.color, s.backgroundColor, s.fontSize, s.whiteSpace];
		});
		assert.deepEqual(style, ['fixed', '2147483647', 'rgb(255, 107, 107)', 'rgb(12, 12, 13)', '12px', 'pre-wrap']);
	});

	it("delivers an operation's op-log lines to the page over the event stream", TEST, async () => {
		// The tool's own words on both streams, which the page's card shows as they came.
		const printed = ['Found 7-Zip [7zip.7zip] Version 24.08', '  extracting 7z.dll', '', 'Successfully installed'];
		const warning = 'warning: a restart finishes the install';
		marl = await startMarl({
			simControl: { winget: { install: { stdout: printed.join('\n') + '\n', stderr: warning } } }
		});
		await seedSettings(page, { setupComplete: true, showOutput: true });
		await openEntry(page, marl);
		await page.goto(`${marl.origin}/app/winget/7zip.7zip`);
		await page.getByRole('heading', { name: '7-Zip', level: 1 }).waitFor();
		// A done card goes after a few seconds: what it shows is noted as it changes, to be read at
		// the test's own pace.
		await page.evaluate(() => {
			const note = () => {
				const card = document.querySelector('section.op[aria-label="Install 7-Zip"]');
				const log = card?.querySelector('[role="log"][aria-label="Output"]');
				if (!card || !log) return;
				window.__card = { state: card.dataset.state, lines: [...log.children].map((line) => line.textContent) };
			};
			new MutationObserver(note).observe(document.body, {
				childList: true,
				subtree: true,
				characterData: true,
				attributes: true
			});
		});
		await page.getByRole('button', { name: 'Install', exact: true }).click();

		// The answer and the lines come by different connections: done, and each stream's last line
		// shown.
		await page.waitForFunction(
			(last) => window.__card?.state === 'done' && last.every((line) => window.__card.lines.includes(line)),
			[printed.at(-1), warning],
			{ timeout: OPERATION }
		);
		// An empty line is drawn as one space. The two streams are read apart, so only each one's
		// own order is certain.
		const shown = (await page.evaluate(() => window.__card.lines)).map((line) => (line === ' ' ? '' : line));
		assert.deepEqual(
			shown.filter((line) => line !== warning),
			printed
		);
		assert.equal(shown.filter((line) => line === warning).length, 1, JSON.stringify(shown));
		assert.deepEqual(page.errors, []);
	});
});
