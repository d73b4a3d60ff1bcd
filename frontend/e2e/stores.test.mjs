// End to end: the theme is on the page before its first paint, the update count reaches the
// tray from the cached list, and the page's shell operations reach the server's headless shell.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { BUILD_DIR, openEntry, settles, startBrowser, startMarl } from './harness.mjs';

// Generous: the machine running the suite may be busy.
const TEST = { timeout: 180_000 };

const update = (source, id, availableVersion) => ({
	id,
	name: id,
	source,
	version: '1.0',
	availableVersion,
	publisher: null,
	installLocation: null,
	homepage: null,
	description: null,
	installed: true
});

/**
 * Seeds browser storage before any of the page's scripts, and records the root element's theme
 * attributes the first time they are set, with whether the body existed yet: a value set while
 * the head is parsed is on the page before its first paint.
 */
function seedAndWatch(items) {
	return `(() => {
		const items = ${JSON.stringify(items)};
		for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
		window.__firstTheme = null;
		// The root element may not exist yet, so the whole document is watched.
		new MutationObserver((records, observer) => {
			const root = document.documentElement;
			if (!records.some((record) => record.type === 'attributes' && record.target === root)) return;
			window.__firstTheme = {
				theme: root.getAttribute('data-theme'),
				accent: root.getAttribute('data-accent'),
				bodyParsed: document.body !== null
			};
			observer.disconnect();
		}).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-theme', 'data-accent'] });
	})();`;
}

async function poll(read, done, { timeout = 30_000, interval = 100 } = {}) {
	const end = Date.now() + timeout;
	let value = await read();
	while (!done(value) && Date.now() < end) {
		await new Promise((resolve) => setTimeout(resolve, interval));
		value = await read();
	}
	return value;
}

describe('the stores against the loopback server', () => {
	let browser;
	let marl;
	let page;

	before(async () => {
		assert.ok(existsSync(join(BUILD_DIR, 'index.html')), 'the front-end is not built (build/index.html)');
		browser = await startBrowser();
		marl = await startMarl();
	});
	after(async () => {
		await browser?.stop();
		if (marl) {
			const { code } = await marl.stop();
			assert.equal(code, 0);
		}
	});
	beforeEach(async () => {
		page = await browser.newPage();
	});
	afterEach(async () => {
		await page?.context().close();
	});

	const prePaint = [
		{
			name: 'a dark record',
			stored: { themeMode: 'dark', accent: 'teal' },
			scheme: 'light',
			expected: ['dark', 'teal']
		},
		{
			name: '"system" on a dark machine',
			stored: { themeMode: 'system' },
			scheme: 'dark',
			expected: ['dark', 'purple']
		},
		{ name: 'no record on a light machine', stored: null, scheme: 'light', expected: ['light', 'purple'] },
		{ name: 'no record on a dark machine', stored: null, scheme: 'dark', expected: ['dark', 'purple'] },
		{
			name: 'values the settings would not take',
			stored: { themeMode: 'blue', accent: 'neon' },
			scheme: 'dark',
			expected: ['dark', 'purple']
		},
		{
			name: 'a custom accent',
			stored: { themeMode: 'light', accent: 'custom', customAccent: '#ff0000' },
			scheme: 'dark',
			expected: ['light', 'custom']
		},
		{ name: 'a record that is not JSON', stored: '{"themeMode":"dark"', scheme: 'dark', expected: [null, null] }
	];

	for (const { name, stored, scheme, expected } of prePaint) {
		it(`sets the theme before the first paint and before the app's scripts: ${name}`, TEST, async () => {
			const items =
				stored === null ? {} : { 'marl-settings': typeof stored === 'string' ? stored : JSON.stringify(stored) };
			await page.emulateMedia({ colorScheme: scheme });
			await page.addInitScript(seedAndWatch(items));
			// Without the app's own scripts, whatever the root element carries is the page shell's doing.
			let blocked = 0;
			await page.route('**/_app/**', (route) => {
				blocked += 1;
				return route.abort();
			});
			await page.goto(marl.entry);
			assert.ok(blocked > 0, 'the app scripts were requested and held back');

			const root = await page.evaluate(() => [
				document.documentElement.getAttribute('data-theme'),
				document.documentElement.getAttribute('data-accent')
			]);
			assert.deepEqual(root, expected);
			const first = await page.evaluate(() => window.__firstTheme);
			if (expected[0] === null) {
				assert.equal(first, null);
			} else {
				assert.deepEqual(first, { theme: expected[0], accent: expected[1], bodyParsed: false });
			}
		});
	}

	it('paints the stored theme from the first frame on, and the app keeps it', TEST, async () => {
		await page.emulateMedia({ colorScheme: 'light' });
		await page.addInitScript(
			seedAndWatch({ 'marl-settings': JSON.stringify({ themeMode: 'dark', accent: 'blue', setupComplete: true }) })
		);
		await page.goto(marl.entry);
		await page.getByRole('link', { name: 'Settings' }).waitFor();
		assert.deepEqual(await page.evaluate(() => window.__firstTheme), {
			theme: 'dark',
			accent: 'blue',
			bodyParsed: false
		});
		const painted = () =>
			page.evaluate(() => ({
				theme: document.documentElement.dataset.theme,
				background: getComputedStyle(document.body).backgroundColor,
				accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()
			}));
		await settles(painted, { theme: 'dark', background: 'rgb(22, 22, 25)', accent: '#3b82f6' });
		assert.deepEqual(page.errors, []);
	});

	it('draws accent buttons from the theme and accent tokens', TEST, async () => {
		await page.emulateMedia({ reducedMotion: 'reduce' });
		await page.addInitScript(
			seedAndWatch({ 'marl-settings': JSON.stringify({ setupComplete: true, refreshOnStartup: false }) })
		);
		await page.goto(marl.entry);
		await page.getByRole('link', { name: 'Settings' }).waitFor();
		const looks = await page.evaluate(() => {
			const root = document.documentElement;
			const button = document.createElement('button');
			button.className = 'btn btn-accent';
			const hover = document.createElement('span');
			hover.style.color = 'var(--accent-hover)';
			const skeleton = document.createElement('div');
			skeleton.className = 'skeleton';
			document.body.append(button, hover, skeleton);
			const look = (theme, accent, custom) => {
				root.setAttribute('data-theme', theme);
				root.setAttribute('data-accent', accent);
				if (custom) root.style.setProperty('--accent', custom);
				else root.style.removeProperty('--accent');
				const style = getComputedStyle(button);
				return {
					background: style.backgroundImage !== 'none' ? style.backgroundImage : style.backgroundColor,
					text: style.color,
					hover: getComputedStyle(hover).color
				};
			};
			const result = {
				auroraLight: look('light', 'aurora'),
				auroraDark: look('dark', 'aurora'),
				customDark: look('dark', 'custom', '#ff0000'),
				customUnset: look('dark', 'custom', null),
				tealLight: look('light', 'teal'),
				otherTheme: look('sepia', 'blue'),
				shimmer: getComputedStyle(skeleton).animationDuration
			};
			button.remove();
			hover.remove();
			skeleton.remove();
			return result;
		});
		assert.match(looks.auroraLight.background, /linear-gradient\(135deg, rgb\(240, 211, 224\)/);
		assert.equal(looks.auroraLight.text, 'rgb(32, 26, 42)');
		assert.match(looks.auroraDark.background, /linear-gradient\(135deg, rgb\(217, 140, 174\)/);
		assert.equal(looks.auroraDark.text, 'rgb(255, 255, 255)');
		assert.equal(looks.customDark.background, 'rgb(255, 0, 0)');
		assert.equal(looks.customDark.hover, 'color(srgb 1 0.16 0.16)');
		assert.equal(looks.customUnset.background, 'rgb(139, 92, 246)');
		// White on the light teal is 3.7:1; near-black reaches 4.5:1.
		assert.deepEqual(looks.tealLight, {
			background: 'rgb(13, 148, 136)',
			text: 'rgb(9, 9, 11)',
			hover: 'rgb(15, 118, 110)'
		});
		assert.equal(looks.otherTheme.background, 'rgb(37, 99, 235)');
		assert.equal(looks.shimmer, '1e-06s');
	});

	it('shows the cached update count in the tray tooltip before any scan', TEST, async () => {
		const updates = [
			update('winget', 'Vendor.One', '2.0'),
			update('scoop', 'two', '1.5'),
			update('choco', 'three', '3.1')
		];
		await page.addInitScript(
			seedAndWatch({
				'marl-settings': JSON.stringify({ setupComplete: true, refreshOnStartup: false }),
				'marl-updates-cache': JSON.stringify(updates),
				'marl-ignored-updates': JSON.stringify(['choco:three:3.1'])
			})
		);
		await page.goto(marl.entry);
		const state = await poll(
			async () => JSON.parse((await marl.request('/__marl/state')).body.toString('utf8')),
			(value) => value.tooltip === 'Marl - 2 updates available'
		);
		assert.equal(state.tooltip, 'Marl - 2 updates available');
		assert.deepEqual(page.errors, []);
	});

	it('shows the activity log by day and clears it', TEST, async () => {
		const now = Date.now();
		const log = [
			{ action: 'install', name: 'Editor', source: 'winget', ok: true, id: 'a', at: now - 1000 },
			{ action: 'uninstall', name: 'Old <b>Tool</b>', source: 'choco', ok: false, id: 'b', at: now - 2000 },
			{ action: 'setup', name: 'Scoop', ok: true, id: 'c', at: now - 40 * 86_400_000 }
		];
		await page.addInitScript(
			seedAndWatch({
				'marl-settings': JSON.stringify({ setupComplete: true, refreshOnStartup: false }),
				'marl-activity': JSON.stringify(log)
			})
		);
		await openEntry(page, marl);
		await page.goto(`${marl.origin}/activity`);
		const main = page.getByRole('region', { name: 'All activity' });
		await main.getByText('Editor').waitFor();
		await settles(() => main.getByRole('listitem').count(), 3);
		await settles(() => main.getByText('Old <b>Tool</b>').isVisible(), true, 'names are shown as text');
		await settles(() => main.getByText('Set up').isVisible(), true);
		await page.getByRole('button', { name: /^Today\s*2$/ }).click();
		const today = page.getByRole('region', { name: 'Today' });
		await settles(() => today.getByRole('listitem').count(), 2);

		await page.getByRole('button', { name: 'Clear activity' }).click();
		await page.getByText('No activity yet. Completed operations will appear here.').waitFor();
		await settles(() => page.getByRole('button', { name: 'Clear activity' }).count(), 0);
		await settles(() => page.getByRole('region', { name: 'All activity' }).isVisible(), true);
		await settles(() => page.evaluate(() => localStorage.getItem('marl-activity')), '[]');
		assert.deepEqual(page.errors, []);
	});

	it('keeps the SteamGridDB key in the secret store, out of browser storage, across a restart', TEST, async () => {
		const key = 'plain-key-5f2c';
		// One program runs per user on Windows, whose guard is the user's, not the run's folder's:
		// the suite's own program makes way for this case's two starts, and comes back after.
		await marl.stop();
		marl = undefined;
		let first;
		let second;
		try {
			first = await startMarl({ keep: true });
			// An older record held the key in the clear: it moves into the secret store.
			await page.addInitScript(
				seedAndWatch({
					'marl-settings': JSON.stringify({ setupComplete: true, refreshOnStartup: false, steamGridKey: ` ${key} ` })
				})
			);
			await page.goto(first.entry);
			assert.equal(
				await poll(
					() => first.invoke('get_steamgrid_key'),
					(value) => value === key
				),
				key
			);
			const stored = await poll(
				() => page.evaluate(() => localStorage.getItem('marl-settings')),
				(text) => !text.includes('steamGridKey')
			);
			assert.ok(!stored.includes(key), 'the record no longer holds the key');
			assert.equal(JSON.parse(stored).setupComplete, true);
			await page.context().close();
			await first.stop();

			// The next start (a new origin, so browser storage starts empty) reads it back and
			// sends it with the icon calls.
			second = await startMarl({ folder: first.folder });
			page = await browser.newPage();
			const sent = [];
			page.on('request', (request) => {
				if (request.url().endsWith('/__marl/invoke/app_icon')) sent.push(request.postDataJSON().steamgridKey);
			});
			await page.addInitScript(
				seedAndWatch({
					'marl-settings': JSON.stringify({ setupComplete: true, refreshOnStartup: false, downloadIcons: true })
				})
			);
			await page.goto(second.entry);
			await poll(
				() => sent.length,
				(count) => count > 0
			);
			assert.ok(sent.length > 0, 'icons were asked for');
			assert.deepEqual([...new Set(sent)], [key]);
			const everything = await page.evaluate(() => JSON.stringify({ ...localStorage }));
			assert.ok(!everything.includes(key), 'no browser storage key holds the key');
			assert.deepEqual(page.errors, []);
		} finally {
			await second?.stop();
			if (!second) await first?.stop();
			if (first) rmSync(first.folder, { recursive: true, force: true });
			marl = await startMarl();
		}
	});

	it('sends the shell operations to the server, which records them', TEST, async (t) => {
		const probe = await marl.request(`/__marl/invoke/${encodeURIComponent('shell:app.version')}`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: '{}'
		});
		if (probe.status === 404) {
			t.skip('this server does not answer shell operations yet');
			return;
		}
		await page.addInitScript(seedAndWatch({ 'marl-settings': JSON.stringify({ setupComplete: true }) }));
		await page.goto(marl.entry);
		await page.getByRole('button', { name: 'Minimize' }).click();
		const state = await poll(
			async () => JSON.parse((await marl.request('/__marl/state')).body.toString('utf8')),
			(value) => value.window?.minimized === true
		);
		assert.equal(state.window.minimized, true);

		// The page follows the close request, so closing asks instead of ending the program.
		await page.getByRole('button', { name: 'Close', exact: true }).click();
		await page.getByRole('dialog', { name: 'Keep Marl running in the tray?' }).waitFor();
		const after = JSON.parse((await marl.request('/__marl/state')).body.toString('utf8'));
		assert.equal(after.exitCode, null);
		await page.getByRole('button', { name: 'Cancel', exact: true }).click();
		assert.deepEqual(page.errors, []);
	});
});
