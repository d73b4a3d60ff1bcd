import { describe, expect, it } from 'vitest';
import { Latest } from './latest';

describe('newest answer only', () => {
	it('applies an answer only when no later request was started', () => {
		const latest = new Latest();
		const first = latest.next();
		const second = latest.next();
		expect(latest.isCurrent(first)).toBe(false);
		expect(latest.isCurrent(second)).toBe(true);
	});
});
