// The page's command names and argument keys against the back-end's dispatcher: a command or key
// renamed on one side only fails here, not just in whichever browser test happens to use it.
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = fileURLToPath(new URL('../../../../', import.meta.url));
const read = (path: string) => readFileSync(root + path, 'utf8');
const COMMANDS_DIR = 'backend/src/commands/';

/** The page's `Commands` map: each command's argument keys. */
function pageCommands(): Map<string, string[]> {
	const source = read('frontend/src/lib/bridge/protocol.ts');
	const start = source.indexOf('export interface Commands {');
	const table = source.slice(start, source.indexOf('\n}\n', start));
	const commands = new Map<string, string[]>();
	for (const entry of table.split(/\n\t(?=\w+: \{)/).slice(1)) {
		const name = entry.slice(0, entry.indexOf(':'));
		const args = entry.slice(entry.indexOf('args:'), entry.indexOf('answer:'));
		commands.set(
			name,
			[...args.matchAll(/(\w+)\??:/g)].map((m) => m[1]).filter((key) => key !== 'args')
		);
	}
	return commands;
}

/** Every function defined at the top level of the commands' sources, by name, with its body. */
function backendFunctions(): Map<string, string> {
	const functions = new Map<string, string>();
	for (const file of readdirSync(root + COMMANDS_DIR).filter((name) => name.endsWith('.cpp'))) {
		const source = read(COMMANDS_DIR + file);
		for (const open of source.matchAll(/\n\{\n/g)) {
			const headerStart = source.lastIndexOf('\n\n', open.index) + 2;
			const header = source
				.slice(headerStart, open.index)
				.split('\n')
				.filter((line) => !line.trim().startsWith('//'))
				.join('\n');
			const name = /(\w+)\s*\(/.exec(header)?.[1];
			const end = source.indexOf('\n}\n', open.index);
			if (name) functions.set(name, source.slice(open.index, end));
		}
	}
	return functions;
}

/** The dispatcher's table: each command's argument keys, read by its body and the helpers it calls. */
function backendCommands(): Map<string, string[]> {
	const functions = backendFunctions();
	const keysOf = (name: string, seen: Set<string>): Set<string> => {
		const keys = new Set<string>();
		if (seen.has(name)) return keys;
		seen.add(name);
		const body = functions.get(name) ?? '';
		for (const m of body.matchAll(/\b(?:args|arguments)\s*\.\s*\w+\(\s*"(\w+)"/g)) keys.add(m[1]);
		for (const m of body.matchAll(/\b(\w+)\s*\(/g)) {
			if (functions.has(m[1])) for (const key of keysOf(m[1], seen)) keys.add(key);
		}
		return keys;
	};
	const commands = new Map<string, string[]>();
	for (const m of read(COMMANDS_DIR + 'Dispatcher.cpp').matchAll(/Entry \{ "(\w+)", (\w+) \}/g)) {
		commands.set(m[1], [...keysOf(m[2], new Set())]);
	}
	return commands;
}

const sorted = (commands: Map<string, string[]>) =>
	Object.fromEntries([...commands].sort(([a], [b]) => a.localeCompare(b)).map(([name, keys]) => [name, keys.sort()]));

describe('the page-host protocol', () => {
	it("names the dispatcher's commands and the argument keys each one reads, no more and no fewer", () => {
		const backend = backendCommands();
		expect(backend.get('install')).toEqual(['source', 'id', 'opId']);
		expect(sorted(pageCommands())).toEqual(sorted(backend));
	});
});
