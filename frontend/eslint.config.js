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
	// Components draw; stores and actions talk to the back-end. The bridge's types, and its rule for a
	// failure's text, are for everyone.
	{
		files: ['**/*.svelte'],
		plugins: { '@typescript-eslint': ts.plugin },
		rules: {
			'@typescript-eslint/no-restricted-imports': [
				'error',
				{
					patterns: [
						{
							// The failure text is the bridge's contract, not a call.
							regex: '^\\$lib/bridge(/(?!failure$).*)?$',
							allowTypeImports: true,
							message: 'A component reaches the back-end through a store or an action.'
						}
					]
				}
			]
		}
	}
);
