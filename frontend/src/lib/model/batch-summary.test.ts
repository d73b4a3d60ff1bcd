import { describe, expect, it } from 'vitest';
import { batchSummary } from './batch-summary';

describe('batchSummary', () => {
	const cases: [number, number, string, string, string][] = [
		[3, 3, 'installed', '3 apps installed.', 'ok'],
		[1, 1, 'removed', '1 app removed.', 'ok'],
		[3, 1, 'installed', '1 installed, 2 failed.', 'warn'],
		[2, 0, 'updated', '0 updated, 2 failed.', 'error']
	];
	it.each(cases)('%i tried, %i ended well', (tried, ok, verb, message, kind) => {
		expect(batchSummary(tried, ok, verb as 'installed')).toEqual({ message, kind });
	});
});
