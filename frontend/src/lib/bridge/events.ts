import type { Unlisten } from './core';
import { bridge } from './instance';
import type { EventName, Events } from './protocol';
import type { IconProgress, OpLogLine } from './types';

/** Subscribes to an event; answers once the host delivers it, with the way to stop. */
export function listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten> {
	return bridge.listen(event, handler);
}

/** Every output line of every running operation, whatever its `opId`. */
export const onOpLog = (handler: (line: OpLogLine) => void) => listen('op-log', handler);

export const onIconRefetchProgress = (handler: (progress: IconProgress) => void) =>
	listen('icon-refetch-progress', handler);
