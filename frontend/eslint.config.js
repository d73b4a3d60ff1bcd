// ESLint for the front-end's sources (npm run lint).
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

export default ts.config(
	{ ignores: ['.svelte-kit/', 'build/', 'node_modules/'] },
	js.configs.recommended,
	...ts.configs.recommended,
	...svelte.configs.recommended,
	// Formatting is Prettier's (npm run format).
	...svelte.configs.prettier,
	{ languageOptions: { globals: { ...globals.browser, ...globals.node } } },
	{
		rules: {
			// The page is served at the root and has no base path for resolve() to add.
			'svelte/no-navigation-without-resolve': 'off',
			// The Maps, Sets and Dates the modules make are working values inside one call, never state.
			'svelte/prefer-svelte-reactivity': 'off',
			'@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }]
		}
	},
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
							regex: '^\\$lib/bridge(/.*)?$',
							allowTypeImports: true,
							message: 'A component reaches the back-end through a store or an action.'
						}
					]
				}
			]
		}
	}
);
