// Benchmark of the loopback server's answers (not a test): prints the figures, checks nothing.
//   node bench/serve-encoding.mjs        (MARL_BIN picks the program; default out/marl)
// The time of `get_curated` with a 5,000-app catalog and of `list_installed_fast` with 2,000
// registry entries, each asked with `Accept-Encoding: br` and without, side by side: the server
// sends every answer uncompressed, so the two columns should match.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startMarl } from '../e2e/harness.mjs';

const ROUNDS = 5;

/** The built-in catalog's apps repeated under fresh ids until there are `count`. */
function bigCatalog(count) {
	const base = JSON.parse(readFileSync(new URL('../../curated.json', import.meta.url), 'utf8'));
	const apps = base.categories.flatMap((category) => category.apps);
	const copies = Array.from({ length: count }, (_, i) => ({
		...apps[i % apps.length],
		id: `${apps[i % apps.length].id}.Bench${i}`,
		name: `${apps[i % apps.length].name} ${i}`
	}));
	return { version: base.version, categories: [{ id: 'bench', title: 'Bench', apps: copies }] };
}

/** A registry export with `count` uninstall entries, for the sim's registry. */
function bigRegistry(count) {
	const keys = Array.from(
		{ length: count },
		(_, i) =>
			`[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench${i}]\r\n` +
			`"DisplayName"="Bench app ${i}"\r\n"DisplayVersion"="1.${i}"\r\n"Publisher"="Bench"\r\n`
	);
	return 'Windows Registry Editor Version 5.00\r\n\r\n' + keys.join('\r\n');
}

async function timed(marl, command, headers) {
	const times = [];
	let bytes = 0;
	for (let round = 0; round < ROUNDS; round += 1) {
		const started = performance.now();
		const answer = await marl.request(`/__marl/invoke/${command}`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json', ...headers },
			body: '{}'
		});
		times.push(performance.now() - started);
		bytes = answer.body.length;
		if (answer.status !== 200) throw new Error(`${command}: ${answer.status} ${answer.body}`);
	}
	times.sort((a, b) => a - b);
	return { median: times[Math.floor(times.length / 2)], bytes };
}

const scratch = mkdtempSync(join(tmpdir(), 'marl-bench-'));
writeFileSync(join(scratch, 'catalog.json'), JSON.stringify(bigCatalog(5000)));
const run = await startMarl({ env: { MARL_CURATED: join(scratch, 'catalog.json') } });
// The run's stand-in registry (MARL_REGISTRY), read afresh by every scan.
writeFileSync(join(run.sim, 'registry.reg'), bigRegistry(2000));
try {
	console.log('command               plain (ms)   Accept-Encoding: br (ms)   answer bytes');
	for (const command of ['get_curated', 'list_installed_fast']) {
		const plain = await timed(run, command, {});
		const brotli = await timed(run, command, { 'Accept-Encoding': 'br' });
		console.log(
			`${command.padEnd(22)}${plain.median.toFixed(0).padStart(10)}   ${brotli.median.toFixed(0).padStart(24)}   ${String(brotli.bytes).padStart(12)}`
		);
	}
} finally {
	await run.stop();
	rmSync(scratch, { recursive: true, force: true });
}
