// scratch walkthrough (temporary; removed before report)
import { writeFileSync } from 'node:fs';
import { startBrowser } from './harness.mjs';
import { openHome, startHome } from './home-fixtures.mjs';

const out = '/tmp/f8/shots';
const browser = await startBrowser();
const marl = await startHome({ demo: true, catalog: null });
const log = [];
async function snap(page, name) {
	for (const scheme of ['light', 'dark']) {
		await page.emulateMedia({ colorScheme: scheme });
		await page.waitForTimeout(150);
		await page.screenshot({ path: `${out}/${name}-${scheme}.png` });
	}
	await page.emulateMedia({ colorScheme: 'light' });
	const aria = await page.locator('body').ariaSnapshot();
	writeFileSync(`${out}/${name}.aria.txt`, aria);
}
const step = process.argv[2] ?? 'all';
try {
	const page = await browser.newPage();
	await page.setViewportSize({ width: 1200, height: 800 });
	page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
	// first run: no settings seeded
	await page.goto(marl.entry);
	await page.waitForTimeout(2500);
	await snap(page, '01-firstrun');
	// try to finish by keyboard
	for (let i = 0; i < 40; i++) {
		const name = await page.evaluate(() => {
			const a = document.activeElement;
			return a ? `${a.tagName} ${a.getAttribute('aria-label') ?? ''} ${(a.textContent ?? '').trim().slice(0, 40)}` : '';
		});
		log.push(`tab ${i}: ${name}`);
		if (/Get started/.test(name)) break;
		await page.keyboard.press('Tab');
	}
	await page.keyboard.press('Enter');
	await page.waitForTimeout(2500);
	await snap(page, '02-discover');
	await page.keyboard.press('Control+k');
	await page.keyboard.type('git');
	await page.waitForTimeout(300);
	await snap(page, '03-typed');
	await page.keyboard.press('Enter');
	await page.getByRole('heading', { name: 'From package managers' }).waitFor({ timeout: 20000 }).catch((e) => log.push('no pm heading ' + e.message));
	await snap(page, '04-search');
	await page.keyboard.press('ArrowDown');
	await page.keyboard.press('ArrowDown');
	log.push('focus after arrows: ' + (await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200))));
	await page.keyboard.press('Enter');
	await page.waitForTimeout(1500);
	log.push('url after enter on hit: ' + page.url());
	await snap(page, '05-apppage-from-search');
	await page.keyboard.press('Escape');
	await page.waitForTimeout(2000);
	log.push('url after escape: ' + page.url());
	await snap(page, '06-back-to-search');
	await page.keyboard.press('Control+2');
	await page.waitForTimeout(1500);
	await snap(page, '07-library');
	await page.getByRole('button', { name: 'Clear search' }).click().catch(() => log.push('no clear search in library'));
	await page.keyboard.press('Control+1');
	await page.waitForTimeout(500);
	await page.getByRole('button', { name: 'Clear search' }).click().catch(() => log.push('no clear in discover'));
	await page.keyboard.press('Control+2');
	await page.waitForTimeout(1500);
	await snap(page, '08-library-clear');
	await page.locator('nav.rail button.rail-entry').filter({ hasText: 'Updates' }).last().click();
	await page.waitForTimeout(1500);
	await snap(page, '09-updates');
	writeFileSync(`${out}/log.txt`, log.join('\n') + '\n' + 'calls:\n' + marl.calls().map((c) => JSON.stringify(c)).join('\n') + '\nerrors: ' + page.errors.join('\n'));
} finally {
	writeFileSync(`${out}/log.txt`, log.join('\n'), { flag: 'a' });
	await browser.stop();
	await marl.stop();
}
