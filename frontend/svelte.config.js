import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

// The build stamp is the newest change among the front-end's own inputs, in milliseconds, so
// that building the same sources again gives byte-identical files.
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

const here = new URL('.', import.meta.url).pathname;
const inputs = ['src', 'static', 'package-lock.json', 'svelte.config.js', 'vite.config.ts'].map((p) => join(here, p));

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
		version: { name: String(newestChange(inputs)) }
	}
};

export default config;
