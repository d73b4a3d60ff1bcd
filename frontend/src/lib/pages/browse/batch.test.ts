import { describe, expect, it } from 'vitest';
import { batchUninstallQuestion, runBatch } from './batch';

describe('batches', () => {
	it('runs in selection order, reports progress, counts what ended well, and always clears progress', async () => {
		const seen: (string | null)[] = [];
		const ok = await runBatch(
			[
				{ name: 'A', variants: [] },
				{ name: 'B', variants: [] },
				{ name: 'C', variants: [] }
			],
			async (item) => item.name !== 'B',
			(state) => seen.push(state && `${state.current}/${state.total} ${state.name}`)
		);
		expect(ok).toBe(2);
		expect(seen).toEqual(['1/3 A', '2/3 B', '3/3 C', null]);
	});

	it('asks once before a batch uninstall, naming every app, in danger style', () => {
		expect(batchUninstallQuestion(['fd', 'jq'])).toEqual({
			title: 'Uninstall 2 apps?',
			message: 'fd\njq',
			confirmLabel: 'Uninstall',
			danger: true
		});
	});
});
