// End to end: the shared app components as the home route draws them (the uninstall
// question, the install menu, the card's right-click menu and tags, catalog installers).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { settles } from './harness.mjs';
import { CATALOG, endRun, openHome, scanEnded, sharedBrowser, startHome } from './home-fixtures.mjs';

// Generous: the machine running the suite may be busy, and an operation runs several tools.
const TEST = { timeout: 180_000 };
const OPERATION = 90_000;
const SHARE = '\\\\fileserver\\share\\setup.exe';
const LOCAL = 'C:\\Installers\\tool-setup.exe';

/** The test catalog with two installers named by path. */
const WITH_INSTALLERS = {
	...CATALOG,
	categories: [
		...CATALOG.categories,
		{
			id: 'installers',
			title: 'Installers',
			apps: [
				{ id: LOCAL, source: 'local', name: 'Tool', description: 'A local installer.' },
				{ id: SHARE, source: 'local', name: 'Shared Tool', description: 'On a file share.' }
			]
		}
	]
};

const card = (page, name) => page.getByRole('group', { name, exact: true });
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);
const focusedAttribute = (page, name) => page.evaluate((name) => document.activeElement?.getAttribute(name), name);
/** A menu's item texts, white space collapsed. */
const itemTexts = async (menu) =>
	(await menu.getByRole('menuitem').allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim());

describe('the app components', () => {
	let marl;
	let page;
	const browser = sharedBrowser(() => endRun(page, marl).finally(() => (page = marl = undefined)));

	it('draws the focus ring of a control where no parent clips it', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl);
		await card(page, 'Git').waitFor({ timeout: 60_000 });
		await scanEnded(page);
		/** The ring's outer edge against every clipping ancestor's inner box: how far it sticks out. */
		const ringOverhang = (locator) =>
			locator.evaluate((element) => {
				const style = getComputedStyle(element);
				if (!element.matches(':focus-visible') || style.outlineStyle === 'none') return 'no ring';
				const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
				const ring = element.getBoundingClientRect();
				let worst = 0;
				for (let parent = element.parentElement; parent; parent = parent.parentElement) {
					const clip = getComputedStyle(parent);
					if (clip.overflowX === 'visible' && clip.overflowY === 'visible') continue;
					const box = parent.getBoundingClientRect();
					const inner = {
						left: box.left + parent.clientLeft,
						top: box.top + parent.clientTop,
						right: box.left + parent.clientLeft + parent.clientWidth,
						bottom: box.top + parent.clientTop + parent.clientHeight
					};
					worst = Math.max(
						worst,
						inner.left - (ring.left - reach),
						inner.top - (ring.top - reach),
						ring.right + reach - inner.right,
						ring.bottom + reach - inner.bottom
					);
				}
				return Math.round(worst * 10) / 10;
			});
		const git = card(page, 'Git');
		const railEntry = (label) => page.locator('nav.rail button.rail-entry').filter({ hasText: label }).first();
		for (const [what, control] of [
			['the Install segment', git.getByRole('button', { name: 'Install', exact: true })],
			['the "Choose source" segment', git.getByRole('button', { name: 'Choose source' })],
			['a rail entry', railEntry('All apps')],
			["the rail's Discover switch", page.getByRole('button', { name: 'Discover', exact: true })]
		]) {
			await control.scrollIntoViewIfNeeded();
			// Focus that follows a key press is keyboard focus, which draws the ring.
			await page.keyboard.press('Shift');
			await control.focus();
			const overhang = await ringOverhang(control);
			assert.ok(typeof overhang === 'number' && overhang <= 0.5, `${what}: the ring sticks out ${overhang} px`);
		}
	});

	it('asks before an uninstall, and the question works from the keyboard', TEST, async () => {
		marl = await startHome({ demo: true });
		page = await openHome(browser, marl);
		await page.getByRole('button', { name: 'Library' }).first().click();
		const row = card(page, 'jq');
		const trigger = row.locator('button[aria-haspopup="dialog"]');
		await trigger.click();
		const question = page.getByRole('dialog', { name: 'Remove jq?' });
		await question.waitFor();
		await settles(() => trigger.getAttribute('aria-expanded'), 'true');
		await settles(() => focusedText(page), 'Cancel');
		await page.keyboard.press('Tab');
		await settles(() => focusedText(page), 'Uninstall');
		await page.keyboard.press('Tab');
		await settles(() => focusedText(page), 'Cancel', 'Tab stays within the question');
		await page.keyboard.press('Escape');
		await question.waitFor({ state: 'detached' });
		await settles(() => focusedAttribute(page, 'aria-haspopup'), 'dialog');

		await trigger.click();
		await question.getByRole('button', { name: 'Uninstall' }).click();
		await row.waitFor({ state: 'detached', timeout: OPERATION });
		assert.ok(
			marl.calls().some((call) => call[0] === 'powershell' && /scoop uninstall 'jq'/.test(call.at(-1))),
			'scoop was asked to uninstall jq'
		);
	});

	it('installs the preferred source from the split button and offers the others in its menu', TEST, async () => {
		marl = await startHome();
		page = await openHome(browser, marl, { settings: { preferredSource: 'scoop' } });
		const git = card(page, 'Git');
		const caret = git.getByRole('button', { name: 'Choose source' });
		// On a busy machine the installed-apps scan can end under the click and redraw the card.
		await scanEnded(page);
		await caret.click();
		const menu = page.getByRole('menu', { name: 'Choose source' });
		await menu.getByRole('menuitem').last().waitFor();
		await settles(
			() => itemTexts(menu),
			['Install with winget', 'Install with Chocolatey', 'Install with Scoop default']
		);
		await settles(() => focusedText(page), 'Install with winget');
		await page.keyboard.press('ArrowUp');
		await settles(() => focusedText(page), /^Install with Scoop/);
		await page.keyboard.press('Escape');
		await menu.waitFor({ state: 'detached' });
		await settles(() => focusedAttribute(page, 'aria-label'), 'Choose source');

		await git.getByRole('button', { name: 'Install', exact: true }).click();
		await git.getByText('Installed', { exact: true }).waitFor({ timeout: OPERATION });
		const installs = marl.calls().filter((call) => call.includes('install') || /scoop install/.test(call.at(-1)));
		assert.equal(installs.length, 1, 'one install ran');
		assert.match(installs[0].at(-1), /scoop install 'git'/);
	});

	it('builds the right-click menu from what the app offers, and filters by a tag chip', TEST, async () => {
		marl = await startHome({ catalog: WITH_INSTALLERS });
		page = await openHome(browser, marl);
		const menuOf = async (name, expected) => {
			await card(page, name).click({ button: 'right' });
			const menu = page.getByRole('menu', { name: 'App actions' });
			await settles(() => itemTexts(menu), expected, name);
			await page.keyboard.press('Escape');
			await menu.waitFor({ state: 'detached' });
		};
		await menuOf('7-Zip', ['Install', 'Open details', 'Copy command', 'Copy id', 'Open homepage']);
		await menuOf('Tool', ['Install', 'Open details', 'Copy id']);

		// "Open homepage" hands the homepage, not the icon address, to the shell's opener.
		await card(page, '7-Zip').click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Open homepage' }).click();
		const opened = async () => JSON.parse((await marl.request('/__marl/state')).body.toString('utf8')).opened;
		await settles(opened, ['https://example.org/']);

		// From the keyboard: the menu key on the card's link opens the same menu.
		await card(page, 'Git').getByRole('link').focus();
		await page.keyboard.press('Shift+F10');
		await page.getByRole('menu', { name: 'App actions' }).waitFor();
		await settles(() => focusedText(page), 'Install');
		await page.keyboard.press('Escape');

		await card(page, 'Firefox').getByRole('button', { name: 'privacy' }).click();
		await card(page, '7-Zip').waitFor({ state: 'detached' });
		await settles(
			async () =>
				(await page.locator('.app-card').evaluateAll((cards) => cards.map((c) => c.getAttribute('aria-label')))).sort(),
			['Firefox', 'VLC']
		);
	});

	it('asks before running an installer the catalog names, and refuses one on a share', TEST, async () => {
		marl = await startHome({ catalog: WITH_INSTALLERS });
		page = await openHome(browser, marl);
		await card(page, 'Shared Tool').getByRole('button', { name: 'Install', exact: true }).click();
		await page
			.getByText(`Marl won't run an installer from a network share or a web address: ${SHARE}`, { exact: true })
			.waitFor();
		assert.equal(await page.getByRole('dialog').count(), 0, 'nothing was asked');

		await card(page, 'Tool').getByRole('button', { name: 'Install', exact: true }).click();
		const question = page.getByRole('dialog', { name: `Run ${LOCAL}?` });
		await question.waitFor();
		await question.getByRole('button', { name: 'Cancel' }).click();
		await question.waitFor({ state: 'detached' });
		assert.deepEqual(
			marl.calls().filter((call) => call.some((part) => part.includes('setup.exe'))),
			[],
			'no installer ran'
		);
	});
});
