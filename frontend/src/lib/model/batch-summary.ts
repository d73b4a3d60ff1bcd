// The one toast text that sums up a batch of actions.

export type BatchVerb = 'installed' | 'removed' | 'updated';

export interface BatchSummary {
	message: string;
	kind: 'ok' | 'warn' | 'error';
}

/** `tried` apps were acted on and `succeeded` of them ended well. */
export function batchSummary(tried: number, succeeded: number, verb: BatchVerb): BatchSummary {
	if (succeeded === tried) {
		return { message: `${succeeded} ${succeeded === 1 ? 'app' : 'apps'} ${verb}.`, kind: 'ok' };
	}
	return {
		message: `${succeeded} ${verb}, ${tried - succeeded} failed.`,
		kind: succeeded > 0 ? 'warn' : 'error'
	};
}
