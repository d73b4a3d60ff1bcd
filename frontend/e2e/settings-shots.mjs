// Screenshots of the settings area's pages in light and dark: node e2e/settings-shots.mjs OUTDIR [path...]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { seedSettings, startBrowser, startMarl } from './harness.mjs';

const [outDir = '/tmp/f6-shots', ...paths] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const marl = await startMarl();
const browser = await startBrowser();
try {
	for (const theme of ['light', 'dark']) {
		for (const path of paths.length ? paths : ['/settings#general', '/settings#appearance', '/settings#sources', '/settings#updates', '/settings#about', '/scoop-buckets', '/changelog', 'setup']) {
			const page = await browser.newPage();
			await page.setViewportSize({ width: 1100, height: 760 });
			const [route, tab] = path.split('#');
			const setup = route === 'setup';
			await seedSettings(page, {
				setupComplete: !setup,
				themeMode: theme,
				askCloseToTray: false,
				warnChocoAdmin: false,
				...(tab ? { settingsTab: tab } : {})
			});
			await page.goto(marl.entry);
			if (!setup) await page.goto(marl.origin + route);
			await page.waitForTimeout(1500);
			const name = `${(setup ? 'setup' : route.slice(1)) + (tab ? '-' + tab : '')}-${theme}.png`;
			await page.screenshot({ path: join(outDir, name) });
			if (page.errors.length) console.log(name, page.errors.map(String));
			console.log(name, (await page.locator('body').innerText()).slice(0, 200).replace(/\n/g, ' | '));
			await page.context().close();
		}
	}
} finally {
	await browser.stop();
	await marl.stop();
}
