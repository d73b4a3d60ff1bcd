// ESLint for the front-end's sources (npm run lint).
import svelte from 'eslint-plugin-svelte';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

export default ts.config(
	{ ignores: ['.svelte-kit/', 'build/', 'node_modules/'] },
	...svelte.configs.base,
	{
		files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
		languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig } }
	},
	{ files: ['**/*.ts'], languageOptions: { parser: ts.parser } },
	// Components draw; stores and actions talk to the back-end. The bridge's types are for everyone.
	{
		files: ['**/*.svelte'],
		plugins: { '@typescript-eslint': ts.plugin },
		rules: {
			'@typescript-eslint/no-restricted-imports': [
				'error',
				{
					patterns: [
						{
							group: ['$lib/bridge', '$lib/bridge/*'],
							allowTypeImports: true,
							message: 'A component reaches the back-end through a store or an action.'
						}
					]
				}
			]
		}
	}
);
