import { describe, expect, it } from 'vitest';
import { highlightParts } from './highlight';

describe('highlightParts', () => {
	const mark = (text: string) => ({ text, marked: true });
	const plain = (text: string) => ({ text, marked: false });
	const cases: [string, string, string, { text: string; marked: boolean }[]][] = [
		['no query leaves the name alone', 'Visual Studio Code', '  ', [plain('Visual Studio Code')]],
		[
			'a word and a part of a word',
			'Code - OSS Codec',
			'code',
			[mark('Code'), plain(' - OSS '), mark('Code'), plain('c')]
		],
		['the query is trimmed', 'Git', ' git ', [mark('Git')]],
		['matches never overlap', 'aaaa', 'aa', [mark('aa'), mark('aa')]],
		['no match', 'Firefox', 'chrome', [plain('Firefox')]],
		['regex characters are literal', 'C++ (x64)', '+ (', [plain('C+'), mark('+ ('), plain('x64)')]],
		[
			'markup in a name stays text',
			'<img src=x onerror=alert(1)>',
			'img',
			[plain('<'), mark('img'), plain(' src=x onerror=alert(1)>')]
		]
	];
	it.each(cases)('%s', (_, text, query, parts) => {
		expect(highlightParts(text, query)).toEqual(parts);
	});
});
