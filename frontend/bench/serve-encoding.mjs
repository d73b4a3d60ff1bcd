// Benchmark of the loopback server's answers (not a test): prints the figures, checks nothing.
//   node bench/serve-encoding.mjs        (MARL_BIN picks the program; default out/marl)
// The time of `get_curated` with a 5,000-app catalog and of `list_installed_fast` with 2,000
// registry entries, each asked with `Accept-Encoding: br` and without, side by side: the server
// sends every answer uncompressed, so the two columns should match.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startMarl } from '../e2e/harness.mjs';
import { bigCatalog, bigRegistry } from './fixtures.mjs';

const ROUNDS = 5;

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
