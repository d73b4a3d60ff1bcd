import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
const inputs = ['src', 'static', 'package-lock.json', 'svelte.config.js', 'vite.config.ts'];

// The build stamp, in milliseconds, is the time of the last commit that changed the front-end's
// own inputs, so that building the same sources again gives byte-identical files, in a fresh clone
// (whose files all carry the time of the checkout) as much as in an old one.
function lastCommitTime() {
	try {
		const seconds = execFileSync('git', ['log', '-1', '--format=%ct', '--', ...inputs], {
			cwd: here,
			encoding: 'utf8',
			stdio: ['ignore', 'pipe', 'ignore']
		}).trim();
		return /^\d+$/.test(seconds) ? Number(seconds) * 1000 : undefined;
	} catch {
		return undefined;
	}
}

// Without git (a source archive), the newest change among the inputs' files.
function newestChange(paths) {
	let newest = 0;
	for (const path of paths) {
		const info = statSync(path, { throwIfNoEntry: false });
		if (!info) continue;
		if (info.isDirectory()) {
			newest = Math.max(newest, newestChange(readdirSync(path).map((name) => join(path, name))));
		} else {
			newest = Math.max(newest, Math.floor(info.mtimeMs));
		}
	}
	return newest;
}

const stamp = lastCommitTime() ?? newestChange(inputs.map((p) => join(here, p)));

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({
			pages: '../build',
			assets: '../build',
			fallback: 'index.html',
			precompress: false,
			strict: true
		}),
		version: { name: String(stamp) }
	}
};

export default config;
