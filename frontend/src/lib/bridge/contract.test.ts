// The page's types against the back-end's contract (contract.json, written by the back-end's
// describe_protocol and checked there against the C++ tables): a command, key, record field, shell
// operation, shell operation's key or event renamed on one side only fails here.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import contract from './contract.json';
import { SHELL } from './protocol';

interface Member {
	optional: boolean;
	type: string;
	node: ts.TypeNode | undefined;
}

function parse(file: string): ts.SourceFile {
	const path = new URL(file, import.meta.url);
	return ts.createSourceFile(file, readFileSync(path, 'utf8'), ts.ScriptTarget.Latest, true);
}

const typesFile = parse('./types.ts');
const protocolFile = parse('./protocol.ts');

const text = (node: ts.Node | undefined, source: ts.SourceFile) =>
	node ? node.getText(source).replace(/\s+/g, ' ').trim() : '';

function propertyName(name: ts.PropertyName): string {
	if (ts.isIdentifier(name) || ts.isStringLiteral(name)) return name.text;
	throw new Error(`unexpected property name ${name.kind}`);
}

function members(node: ts.InterfaceDeclaration | ts.TypeLiteralNode, source: ts.SourceFile) {
	const found = new Map<string, Member>();
	for (const member of node.members) {
		if (!ts.isPropertySignature(member) || !member.name) continue;
		found.set(propertyName(member.name), {
			optional: member.questionToken !== undefined,
			type: text(member.type, source),
			node: member.type
		});
	}
	return found;
}

function interfaces(source: ts.SourceFile) {
	const found = new Map<string, Map<string, Member>>();
	for (const statement of source.statements) {
		if (ts.isInterfaceDeclaration(statement)) found.set(statement.name.text, members(statement, source));
	}
	return found;
}

function interfaceOf(source: ts.SourceFile, name: string) {
	const found = interfaces(source).get(name);
	if (!found) throw new Error(`no interface ${name}`);
	return found;
}

const sorted = <T>(items: Iterable<T>) => [...items].map(String).sort();

const byKey = (request: { key: string; type: string }[]) => [...request].sort((a, b) => a.key.localeCompare(b.key));

/** A command's argument object as the contract writes a request: its keys and their types. */
function requestOf(args: Member | undefined): { key: string; type: string }[] | string {
	if (args?.type === 'Record<string, never>') return [];
	if (!args?.node || !ts.isTypeLiteralNode(args.node)) return args?.type ?? 'no args';
	return byKey([...members(args.node, protocolFile)].map(([key, member]) => ({ key, type: member.type })));
}

/** The members of one entry of a map of calls (`Commands`, `ShellOperations`), e.g. its args and answer. */
function entryOf(page: Map<string, Member>, name: string) {
	const shape = page.get(name)?.node;
	expect(shape && ts.isTypeLiteralNode(shape), name).toBe(true);
	return shape && ts.isTypeLiteralNode(shape) ? members(shape, protocolFile) : undefined;
}

describe('the page against the back-end contract', () => {
	// The page's names for the records it names differently, and the types that no table
	// describes: the native windows write the resize payload themselves.
	const recordOf: Record<string, string> = { Update: 'UpdateOffer' };
	const untabled = new Set(['WindowSize']);

	it("gives each record the keys of the back-end's table, optional where the back-end lets them be left out", () => {
		const records = new Map(contract.records.map((record) => [record.name, record]));
		for (const [name, fields] of interfaces(typesFile)) {
			if (untabled.has(name)) continue;
			const record = records.get(recordOf[name] ?? name);
			expect(record, `a table for ${name}`).toBeDefined();
			if (!record) continue;
			expect(sorted(fields.keys()), name).toEqual(sorted(record.fields.map((field) => field.key)));
			for (const field of record.fields.filter((field) => field.read)) {
				expect(fields.get(field.key)?.optional, `${name}.${field.key}`).toBe(field.presence !== 'required');
			}
		}
	});

	it("gives each record field the type of the back-end's value", () => {
		// Where the page knows more than the field's type says: the back-end's type, and the page's.
		const narrowed: Record<string, { contract: string; page: string }> = {
			'ManagerStatus.source': { contract: 'Source', page: "Exclude<Source, 'local'>" }
		};
		const records = new Map(contract.records.map((record) => [record.name, record]));
		for (const [name, fields] of interfaces(typesFile)) {
			const record = records.get(recordOf[name] ?? name);
			if (untabled.has(name) || !record) continue;
			for (const field of record.fields) {
				const where = `${name}.${field.key}`;
				const narrower = narrowed[where];
				if (narrower) expect(field.type, `${where} as the back-end writes it`).toBe(narrower.contract);
				expect(fields.get(field.key)?.type, where).toBe(narrower?.page ?? field.type);
			}
		}
	});

	it('names every command, with the keys and value types it reads and the answer it gives', () => {
		const page = interfaceOf(protocolFile, 'Commands');
		expect(sorted(page.keys())).toEqual(sorted(contract.commands.map((command) => command.name)));
		for (const command of contract.commands) {
			const parts = entryOf(page, command.name);
			if (!parts) continue;
			expect(parts.get('answer')?.type, command.name).toBe(command.answer);
			expect(requestOf(parts.get('args')), command.name).toEqual(byKey(command.request));
		}
	});

	it('gives each shell operation the keys and value types the back-end reads', () => {
		const page = interfaceOf(protocolFile, 'ShellOperations');
		expect(sorted(page.keys())).toEqual(sorted(contract.shellOperations.map((operation) => operation.name)));
		for (const operation of contract.shellOperations) {
			const parts = entryOf(page, operation.name);
			if (!parts) continue;
			expect(requestOf(parts.get('args')), operation.name).toEqual(byKey(operation.request));
		}
	});

	it('uses exactly the shell operations the main window is granted', () => {
		const granted = contract.grants.filter((grant) => grant.window === 'main').map((grant) => grant.operation);
		expect(granted.length).toBe(contract.grants.length);
		expect(sorted(Object.values(SHELL))).toEqual(sorted(granted));
		expect(sorted(interfaceOf(protocolFile, 'ShellOperations').keys())).toEqual(sorted(granted));
	});

	it("listens to the back-end's events by their names", () => {
		expect(sorted(interfaceOf(protocolFile, 'Events').keys())).toEqual(sorted(contract.events));
	});
});
