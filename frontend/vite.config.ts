import { sveltekit } from '@sveltejs/kit/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * SvelteKit ends every build by advising `npm run preview`, through console.log and with no
 * setting to turn it off; the build is embedded in the program, so the advice misleads. This
 * one line is dropped, for the build's one-shot process only.
 */
function withoutPreviewAdvice(): Plugin {
	return {
		name: 'marl-without-preview-advice',
		apply: 'build',
		buildStart() {
			const log = console.log;
			console.log = (...args: unknown[]) => {
				const [first] = args;
				if (typeof first === 'string' && first.includes('to preview your production build')) return;
				log(...args);
			};
		}
	};
}

export default defineConfig({
	plugins: [sveltekit(), withoutPreviewAdvice()],
	server: { port: 1420, strictPort: true },
	// The slow part is the framework's own output step; the timing report only adds noise.
	build: { rolldownOptions: { checks: { pluginTimings: false } } },
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node',
		// Most cases import their store afresh, and a loaded machine can take seconds to transform
		// and load a module graph: the default of 5 s is a speed limit, not a sign of a hang.
		testTimeout: 60_000,
		hookTimeout: 60_000
	}
});
