// The front-end's weight on the first route: every JavaScript and CSS file the page at "/"
// loads (fonts left out), each compressed with brotli as the program embeds it (maximum
// quality, default window), summed. Run after a build:
//   MARL_BIN=out/marl node frontend/bench/frontend-size.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { BUILD_DIR, startBrowser, startMarl } from '../e2e/harness.mjs';

const GOAL_BYTES = 150 * 1024;

const brotli = (bytes) =>
	brotliCompressSync(bytes, {
		params: {
			[constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
			[constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_DEFAULT_WINDOW,
			[constants.BROTLI_PARAM_SIZE_HINT]: bytes.length
		}
	}).length;

const marl = await startMarl();
const browser = await startBrowser();
try {
	const page = await browser.newPage();
	// The usual start: set-up done, so "/" shows the browse page rather than the set-up screen.
	await page.addInitScript(() => {
		if (!localStorage.getItem('marl-settings')) {
			localStorage.setItem('marl-settings', JSON.stringify({ setupComplete: true }));
		}
	});
	const loaded = new Set();
	page.on('response', (response) => {
		const url = new URL(response.url());
		if (url.origin === marl.origin && /\.(js|css)$/.test(url.pathname)) loaded.add(decodeURIComponent(url.pathname));
	});
	// The page's event stream stays open, so the network never goes idle: the route has loaded
	// once its first card is drawn and no further file has come for a second.
	let lastFile = Date.now();
	page.on('response', () => (lastFile = Date.now()));
	await page.goto(marl.entry);
	await page.locator('.app-card').first().waitFor({ timeout: 60_000 });
	while (Date.now() - lastFile < 1000) await page.waitForTimeout(100);
	await page.context().close();

	const rows = [...loaded].sort().map((path) => {
		const bytes = readFileSync(join(BUILD_DIR, path));
		return { path, raw: bytes.length, brotli: brotli(bytes) };
	});
	const sum = (kind, ext) => rows.filter((r) => r.path.endsWith(ext)).reduce((total, r) => total + r[kind], 0);
	for (const row of rows) console.log(`${String(row.brotli).padStart(8)} ${String(row.raw).padStart(9)}  ${row.path}`);
	const js = sum('brotli', '.js');
	const css = sum('brotli', '.css');
	const total = js + css;
	console.log(`files: ${rows.length}; raw: ${sum('raw', '.js') + sum('raw', '.css')} bytes`);
	console.log(
		`brotli: JavaScript ${js} bytes, CSS ${css} bytes, total ${total} bytes (${(total / 1024).toFixed(1)} KB)`
	);
	console.log(`goal: at most ${GOAL_BYTES / 1024} KB without fonts: ${total <= GOAL_BYTES ? 'met' : 'NOT met'}`);
} finally {
	await browser.stop();
	await marl.stop();
}
