// End to end: the frame's operation queue and its cards, driven from the home page's app cards
// against the simulated package managers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { ROOT, seedSettings, settles, simulatedEnvironment, startBrowser, startMarl } from './harness.mjs';

// Generous: the machine running the suite may be busy, and an operation runs several tools.
const TEST = { timeout: 180_000 };
const OPERATION = 90_000;

const app = (id, name, source = 'winget') => ({
	id,
	source,
	name,
	description: `${name} for the tests.`,
	tags: ['free']
});
const CATALOG = {
	version: 1,
	categories: [
		{
			id: 'utilities',
			title: 'Utilities',
			apps: [
				app('7zip.7zip', '7-Zip'),
				app('VideoLAN.VLC', 'VLC'),
				app('Git.Git', 'Git'),
				app('git', 'Chocolatey Git', 'choco')
			]
		}
	]
};
const SETTINGS = { setupComplete: true, askCloseToTray: false, warnChocoAdmin: false };

const installs = (marl) => marl.calls().filter((call) => call[0] === 'winget' && call[1] === 'install');
const card = (page, title) => page.getByRole('region', { name: title, exact: true });
/** The output lines a card shows, each drawn as a row of its own. */
const outputLines = (op) => op.getByRole('log', { name: 'Output' }).locator(':scope > *');

async function installFromCard(page, name) {
	await page.getByRole('group', { name, exact: true }).getByRole('button', { name: 'Install' }).click();
}

/** The lines a simulated tool prints for the command line on a fresh machine of its own. */
function simulatedOutput([program, ...args]) {
	const folder = mkdtempSync(join(tmpdir(), 'marl-frame-sim-'));
	try {
		const sim = join(folder, 'sim');
		const output = execFileSync(join(ROOT, 'sim/bin', program), args, {
			env: simulatedEnvironment(folder, sim),
			encoding: 'utf8'
		});
		return output.replace(/\n$/, '').split('\n');
	} finally {
		rmSync(folder, { recursive: true, force: true });
	}
}

/** Polls until the condition holds. */
async function until(condition, timeout = 60_000) {
	const end = Date.now() + timeout;
	while (!condition()) {
		if (Date.now() > end) throw new Error(`timed out after ${timeout} ms`);
		await new Promise((resolve) => setTimeout(resolve, 25));
	}
}

/** Waits until the card's status row reads the text. */
async function status(page, title, text) {
	await card(page, title).getByText(text, { exact: true }).waitFor();
}

describe('the operation queue', () => {
	let browser;
	let marl;
	let page;
	let fixtures;

	before(async () => {
		fixtures = mkdtempSync(join(tmpdir(), 'marl-frame-'));
		writeFileSync(join(fixtures, 'catalog.json'), JSON.stringify(CATALOG));
		browser = await startBrowser();
	});
	after(async () => {
		await browser?.stop();
		rmSync(fixtures, { recursive: true, force: true });
	});
	beforeEach(async () => {
		page = await browser.newPage();
		page.setDefaultTimeout(30_000);
	});
	afterEach(async () => {
		await page?.context().close();
		await marl?.stop();
		marl = undefined;
	});

	async function open(simControl, settings = {}) {
		marl = await startMarl({ simControl, env: { MARL_CURATED: join(fixtures, 'catalog.json') } });
		await seedSettings(page, { ...SETTINGS, ...settings });
		await page.goto(marl.entry);
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();
	}

	it('runs three queued installs one at a time, in order', TEST, async () => {
		// Each install lasts long enough for its states to be seen on a busy machine.
		await open({ winget: { install: { delay: 5 } } });
		for (const name of ['7-Zip', 'VLC', 'Git']) await installFromCard(page, name);

		await card(page, 'Install 7-Zip').getByText('Working', { exact: true }).waitFor();
		await status(page, 'Install VLC', 'Waiting · 1 ahead');
		await status(page, 'Install Git', 'Waiting · 2 ahead');
		await until(() => installs(marl).length === 1);

		// The moment the second install reaches the package manager, the first has ended.
		await until(() => installs(marl).length === 2);
		assert.equal(await card(page, 'Install 7-Zip').getByText('Done', { exact: true }).count(), 1);
		await card(page, 'Install VLC').getByText('Working', { exact: true }).waitFor();
		await status(page, 'Install Git', 'Waiting · 1 ahead');
		await until(() => installs(marl).length === 3);
		assert.equal(await card(page, 'Install VLC').getByText('Done', { exact: true }).count(), 1);

		await card(page, 'Install Git').getByText('Done', { exact: true }).waitFor({ timeout: OPERATION });
		assert.deepEqual(
			installs(marl).map((call) => call[3]),
			['7zip.7zip', 'VideoLAN.VLC', 'Git.Git']
		);
		assert.deepEqual(page.errors, []);
	});

	it('shows the output live and copies it', TEST, async () => {
		await open({ winget: { install: { pace: 0.5 } } }, { showOutput: true });
		const context = page.context();
		await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: marl.origin });
		// Notes the card's state the moment its first output line is drawn: a read from here could
		// come only after the run has ended.
		await page.evaluate(() => {
			const observer = new MutationObserver(() => {
				const line = document.querySelector('section.op [role="log"] .line:not(.muted)');
				if (!line) return;
				window.__stateAtFirstLine = line.closest('section.op').dataset.state;
				observer.disconnect();
			});
			observer.observe(document.body, { childList: true, subtree: true, characterData: true });
		});
		await installFromCard(page, '7-Zip');

		const op = card(page, 'Install 7-Zip');
		await op.getByRole('log', { name: 'Output' }).getByText('Found 7-Zip [7zip.7zip] Version 24.08').waitFor();
		await settles(() => page.evaluate(() => window.__stateAtFirstLine), 'running', 'lines show while it runs');
		await op.getByText('Done', { exact: true }).waitFor({ timeout: OPERATION });

		const lines = await outputLines(op).allTextContents();
		assert.ok(lines.length >= 2, `several lines: ${lines}`);
		// winget redraws its progress bar with carriage returns: the card shows the last frame only.
		const bar = lines.findIndex((line) => line.includes('MB / 42.5 MB'));
		assert.ok(bar >= 0, `a progress line: ${lines}`);
		assert.match(lines[bar], /^\s*\S+\s+42\.5 MB \/ 42\.5 MB$/);
		await op.getByRole('button', { name: 'Copy' }).click();
		await op.getByRole('button', { name: 'Copied' }).waitFor();
		const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
		// The copy keeps every frame; an empty line is drawn as one space.
		assert.equal(copied.length, lines.length);
		assert.match(copied[bar], /0\.0 MB \/ 42\.5 MB\r.*\r.*42\.5 MB \/ 42\.5 MB$/s);
		for (const [index, line] of copied.entries()) {
			assert.ok(
				line.replace(/\r+$/, '').endsWith(lines[index].trim() === '' ? '' : lines[index]),
				`line ${index} as drawn`
			);
		}
		// Line for line, in order, what the simulated winget prints for the same command line.
		const install = marl.calls().find((call) => call[0] === 'winget' && call[1] === 'install');
		const printed = simulatedOutput(install);
		assert.deepEqual(
			copied.map((line) => line.replace(/\r+$/, '')),
			printed.map((line) => line.replace(/\r+$/, ''))
		);
		await op.getByRole('button', { name: 'Copy' }).waitFor();
		assert.deepEqual(page.errors, []);
	});

	it('shows the administrator hint on "Access is denied." and retries', TEST, async () => {
		await open({ winget: { install: { fail: true, stderr: 'Access is denied.' } } });
		await installFromCard(page, '7-Zip');

		const failed = card(page, 'Install 7-Zip');
		await failed.getByText('Failed', { exact: true }).waitFor({ timeout: OPERATION });
		await failed.getByText('Something went wrong', { exact: true }).waitFor();
		await failed.getByText('Needs administrator - relaunch Marl as admin, then retry.').waitFor();
		// The output opened by itself and shows the failure as text.
		await failed.getByRole('log', { name: 'Output' }).getByText('Access is denied.').waitFor();
		await failed.getByRole('button', { name: 'Hide output' }).waitFor();

		marl.control({});
		await failed.getByRole('button', { name: 'Retry' }).click();
		const retried = card(page, 'Install 7-Zip');
		await retried.getByText('Done', { exact: true }).waitFor({ timeout: OPERATION });
		await settles(() => page.getByRole('region', { name: 'Install 7-Zip' }).count(), 1, 'the failed card went');
		assert.equal(installs(marl).length, 2);

		// The log says in words which one failed, not by its dot's colour alone.
		await page.getByRole('link', { name: 'Activity' }).click();
		await page.getByRole('link', { name: 'View activity' }).click();
		const rows = page.locator('.list-rows li');
		await settles(
			async () => (await rows.allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim().split(' winget')[0]),
			['Installed 7-Zip', 'Install failed: 7-Zip']
		);
		assert.deepEqual(page.errors, []);
	});

	it('counts a non-zero exit as done once the installed list shows the app', TEST, async () => {
		await open({ winget: { install: { exit: 1 } } }, { showOutput: true });
		await installFromCard(page, '7-Zip');

		const op = card(page, 'Install 7-Zip');
		await op.getByText('Done', { exact: true }).waitFor({ timeout: OPERATION });
		await op.getByText('(exit code 1, but the change was applied)').waitFor();
		const calls = marl.calls();
		const installed = calls.findIndex((call) => call[0] === 'winget' && call[1] === 'install');
		assert.ok(installed >= 0);
		assert.ok(
			calls.slice(installed + 1).some((call) => call[0] === 'winget' && call[1] === 'list'),
			'the installed list was read again after the install'
		);
		// Done cards go after 6 s.
		await op.waitFor({ state: 'detached', timeout: 60_000 });
		assert.deepEqual(page.errors, []);
	});

	/** The name of the focused element, as the page's accessibility tree gives it. */
	const focused = () =>
		page.evaluate(() => {
			const element = document.activeElement;
			return (
				element?.getAttribute('aria-label') ||
				element?.closest('label')?.textContent?.trim() ||
				element?.textContent?.trim()
			);
		});

	const shellState = async () => JSON.parse((await marl.request('/__marl/state')).body.toString('utf8'));

	it('hides to the tray from the close prompt, and from then on without asking', TEST, async () => {
		await open({}, { askCloseToTray: true });
		await page.getByRole('button', { name: 'Close', exact: true }).click();
		const prompt = page.getByRole('dialog', { name: 'Keep Marl running in the tray?' });
		await prompt.getByRole('button', { name: 'Minimize to tray' }).click();
		await prompt.waitFor({ state: 'detached' });
		await settles(async () => (await shellState()).window.visible, false);

		// The page hides the window rather than ask: once it has asked the shell, no prompt came.
		const hidden = page.waitForRequest(
			(request) => new URL(request.url()).pathname === '/__marl/invoke/shell%3Awindow.hide'
		);
		await page.getByRole('button', { name: 'Close', exact: true }).click();
		await hidden;
		assert.equal(await prompt.count(), 0, 'closeToTray is on now: no prompt');
		const state = await shellState();
		assert.equal(state.window.visible, false);
		assert.equal(state.exitCode, null);
	});

	it("draws the close prompt's checkbox with the dark theme", TEST, async () => {
		await open({}, { askCloseToTray: true, themeMode: 'dark' });
		await page.getByRole('button', { name: 'Close', exact: true }).click();
		const box = page.getByRole('checkbox', { name: "Don't ask again" });
		await box.waitFor({ state: 'attached' });
		/** What the user sees of the box: the colour of its drawn face, and the theme's colours. */
		const looks = () =>
			box.evaluate((input) => {
				// The drawn box follows its hidden input; a native box has only its label after it.
				const face = input.nextElementSibling ?? input;
				const probe = document.createElement('span');
				document.body.append(probe);
				const resolve = (token) => {
					probe.style.color = `var(${token})`;
					return getComputedStyle(probe).color;
				};
				const look = {
					face: getComputedStyle(face).backgroundColor,
					surface: resolve('--surface'),
					accent: resolve('--accent-fill')
				};
				probe.remove();
				return look;
			});
		const { surface, accent } = await looks();
		// The face eases between its colours.
		await settles(async () => (await looks()).face, surface, 'an unticked box is the dark surface');
		await box.check();
		await settles(async () => (await looks()).face, accent, 'a ticked box takes the accent');
	});

	it('asks before quitting over running work, from the close prompt', TEST, async () => {
		// The install outlasts the prompts by far, however slowly they are answered.
		await open({ winget: { install: { delay: 300 } } }, { askCloseToTray: true });
		await installFromCard(page, '7-Zip');
		await card(page, 'Install 7-Zip').getByText('Working', { exact: true }).waitFor();

		await page.getByRole('button', { name: 'Close', exact: true }).click();
		const prompt = page.getByRole('dialog', { name: 'Keep Marl running in the tray?' });
		await prompt.waitFor();
		await settles(focused, 'Cancel');
		for (const next of ['Quit Marl', 'Minimize to tray', "Don't ask again", 'Cancel']) {
			await page.keyboard.press('Tab');
			await settles(focused, next);
		}

		await prompt.getByRole('button', { name: 'Quit Marl' }).click();
		const ask = page.getByRole('dialog', { name: '1 operation is still running. Quit anyway?' });
		await ask.waitFor();
		await page.keyboard.press('Escape');
		await ask.waitFor({ state: 'detached' });
		assert.equal((await shellState()).exitCode, null, 'declining keeps Marl running');

		await page.getByRole('button', { name: 'Close', exact: true }).click();
		await prompt.getByRole('button', { name: 'Quit Marl' }).click();
		await ask.getByRole('button', { name: 'Quit Marl' }).click();
		// The program ends by itself: a stop request sent while it is ending would race its exit.
		const { code } = await marl.exited;
		assert.equal(code, 0);
		await marl.stop();
		marl = undefined;
	});

	it("keeps the confirm dialog's focus cycle on its checkbox and buttons; Escape declines", TEST, async () => {
		await open({}, { warnChocoAdmin: true });
		await installFromCard(page, 'Chocolatey Git');
		const dialog = page.getByRole('dialog', { name: 'Chocolatey may need administrator rights' });
		await dialog.waitFor();
		await settles(focused, 'Continue');
		for (const next of ["Don't remind me again", 'Cancel', 'Continue']) {
			await page.keyboard.press('Tab');
			await settles(focused, next);
		}
		await page.keyboard.press('Shift+Tab');
		await settles(focused, 'Cancel');

		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		assert.equal(await page.getByRole('region', { name: 'Install Chocolatey Git' }).count(), 0);
		assert.ok(!marl.calls().some((call) => call[0] === 'choco' && call[1] === 'install'));
		assert.deepEqual(page.errors, []);
	});

	it('answers the keyboard shortcuts, and draws an unknown path narrow under the title bar', TEST, async () => {
		await open({});
		const search = page.getByRole('textbox').first();
		await search.click();
		await page.keyboard.type('?');
		await settles(() => search.inputValue(), '?', '"?" in a text field types a question mark');
		assert.equal(await page.getByRole('dialog', { name: 'Keyboard shortcuts' }).count(), 0);
		await search.fill('');
		// Ctrl+2 works inside text fields too.
		await page.keyboard.press('Control+2');
		await page.getByRole('region', { name: 'Library', exact: true }).waitFor();
		await page.keyboard.press('Control+1');
		await page.getByRole('group', { name: 'Git', exact: true }).waitFor();

		await page
			.getByRole('button', { name: 'Home' })
			.or(page.getByRole('link', { name: 'Home' }))
			.first()
			.focus();
		await page.keyboard.press('?');
		const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
		await help.getByText('Go to Library (installed & updates)').waitFor();
		await page.keyboard.press('Escape');
		await help.waitFor({ state: 'detached' });

		await page.keyboard.press('Control+3');
		await page.waitForURL((url) => url.pathname === '/settings', { waitUntil: 'commit' });
		// A switch is not a text field: "?" opens the help there.
		await page.getByRole('switch').first().focus();
		await page.keyboard.press('?');
		await help.waitFor();
		await page.keyboard.press('Escape');
		await help.waitFor({ state: 'detached' });

		await page.goto(`${marl.origin}/no/such/page`);
		await page.getByRole('link', { name: 'Home' }).waitFor();
		await page.setViewportSize({ width: 1400, height: 800 });
		const box = await page.getByRole('main').boundingBox();
		assert.ok(box && box.width <= 1180 && box.x > 0, `narrow and centred: ${JSON.stringify(box)}`);
	});

	it('gives the keyboard to the dialog on top, whichever opened first', TEST, async () => {
		await open({}, { askCloseToTray: true, warnChocoAdmin: true });
		const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
		const prompt = page.getByRole('dialog', { name: 'Keep Marl running in the tray?' });
		/** Whether the dialog's card is what a click at its centre would reach. */
		const onTop = (dialog) =>
			dialog.evaluate((card) => {
				const box = card.getBoundingClientRect();
				return card.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
			});

		// The close prompt opens over the help: it is drawn on top and takes Escape and Tab.
		await page.getByRole('link', { name: 'Home' }).focus();
		await page.keyboard.press('?');
		await help.waitFor();
		await marl.invoke(encodeURIComponent('shell:window.close'));
		await prompt.waitFor();
		assert.equal(await onTop(prompt), true, 'the prompt is drawn over the help');
		assert.equal(await focused(), 'Cancel');
		await page.keyboard.press('Tab');
		assert.equal(await focused(), 'Quit Marl', 'Tab stays in the prompt');
		await page.keyboard.press('Escape');
		await prompt.waitFor({ state: 'detached' });
		assert.equal(await help.count(), 1, 'Escape closed the prompt only');
		await page.keyboard.press('Escape');
		await help.waitFor({ state: 'detached' });

		// "?" under a question leaves the question in charge of the keyboard.
		await installFromCard(page, 'Chocolatey Git');
		const confirm = page.getByRole('dialog', { name: 'Chocolatey may need administrator rights' });
		await confirm.waitFor();
		await page.keyboard.press('?');
		assert.equal(await focused(), 'Continue');
		await page.keyboard.press('Escape');
		await confirm.waitFor({ state: 'detached' });
		assert.equal(await help.count(), 0, 'the help did not open under the question');
		assert.deepEqual(page.errors, []);
	});

	it('opens the app menu inside the window and drives it from the keyboard', TEST, async () => {
		await open({});
		await page.setViewportSize({ width: 900, height: 600 });
		const git = page.getByRole('group', { name: 'Git', exact: true });
		const box = await git.boundingBox();
		await page.mouse.click(box.x + box.width - 2, box.y + box.height - 2, { button: 'right' });
		const menu = page.getByRole('menu', { name: 'App actions' });
		await menu.waitFor();
		const placed = await menu.boundingBox();
		assert.ok(
			placed.x + placed.width <= 900 - 8 + 0.5 && placed.y + placed.height <= 600 - 8 + 0.5,
			JSON.stringify(placed)
		);

		await menu.getByRole('menuitem').nth(1).waitFor();
		const items = await menu.getByRole('menuitem').allTextContents();
		const names = items.map((item) => item.trim());
		await settles(focused, names[0]);
		await page.keyboard.press('ArrowUp');
		await settles(focused, names.at(-1));
		await page.keyboard.press('ArrowDown');
		await settles(focused, names[0]);
		await page.keyboard.press('End');
		await settles(focused, names.at(-1));
		await page.keyboard.press('Home');
		await settles(focused, names[0]);
		await page.keyboard.press('Escape');
		await menu.waitFor({ state: 'detached' });

		// Outside text fields the browser's own menu is suppressed; in them it stays.
		const suppressed = (selector) =>
			page.evaluate((selector) => {
				const target = selector ? document.querySelector(selector) : document.body;
				const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 500 });
				target.dispatchEvent(event);
				return event.defaultPrevented;
			}, selector);
		assert.equal(await suppressed(null), true);
		assert.equal(await suppressed('input[type="search"], input[type="text"], input:not([type])'), false);
		assert.equal(await menu.count(), 0);
	});
});

describe('the first frame', () => {
	let browser;
	let marl;

	before(async () => {
		browser = await startBrowser();
		marl = await startMarl();
	});
	after(async () => {
		await marl?.stop();
		await browser?.stop();
	});

	/** A page on the entry address whose modules are held back or let through. */
	async function open(settings, { modules }) {
		const page = await browser.newPage();
		page.setDefaultTimeout(30_000);
		await page.setViewportSize({ width: 1100, height: 700 });
		if (!modules) await page.route('**/*.js', (route) => route.abort());
		await seedSettings(page, settings);
		await page.goto(marl.entry);
		return page;
	}
	const box = async (locator) => {
		const { x, y, width, height } = await locator.boundingBox();
		return { x, y, width, height };
	};
	/** Where a line of text is drawn: its run across, and the middle of its line box, which
	 * holds its glyphs whatever the line's height. */
	const textPlace = async (locator) => {
		const { x, y, width, height } = await locator.boundingBox();
		return { x, width, middle: Math.round((y + height / 2) * 2) / 2 };
	};

	it('paints the title bar before any module has run, where the frame then draws its own', TEST, async () => {
		for (const themeMode of ['light', 'dark']) {
			const settings = { ...SETTINGS, themeMode };
			const shell = await open(settings, { modules: false });
			const standIn = shell.locator('#first-frame');
			await standIn.waitFor({ state: 'visible' });
			const painted = { bar: await box(standIn), logo: await textPlace(standIn.locator('.logo')) };
			const background = await standIn.evaluate((element) => getComputedStyle(element).backgroundColor);
			await shell.context().close();

			const page = await open(settings, { modules: true });
			const bar = page.locator('header.titlebar:not(#first-frame)');
			await bar.waitFor();
			assert.equal(await page.locator('#first-frame').count(), 0, `${themeMode}: the stand-in is gone`);
			assert.deepEqual(
				{ bar: await box(bar), logo: await textPlace(bar.locator('.logo')) },
				painted,
				`${themeMode}: the stand-in lines up with the title bar`
			);
			assert.equal(await bar.evaluate((element) => getComputedStyle(element).backgroundColor), background);
			assert.deepEqual(page.errors, []);
			await page.context().close();
		}
	});

	it('paints nothing before set-up is complete, since the set-up screen has no title bar', TEST, async () => {
		const shell = await open({ setupComplete: false }, { modules: false });
		await shell.locator('body').waitFor();
		assert.equal(await shell.locator('#first-frame').isVisible(), false);
		await shell.context().close();
	});
});
