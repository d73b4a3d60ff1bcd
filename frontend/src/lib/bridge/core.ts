import type { EventName, Events, ShellOperation, ShellOperations } from './protocol';

/** Hands one event to the page's handlers. */
export type Deliver = (event: string, payload: unknown) => void;

/** How calls and events travel: the native window or the loopback server. */
export interface Transport {
	readonly kind: 'native' | 'loopback';
	/** Resolves with the answer; rejects with the failure value the host gave, unchanged. */
	invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
	shell(operation: ShellOperation, args: Record<string, unknown>): Promise<unknown>;
	/** Resolves once the host delivers `event` to this page. */
	listen(event: EventName): Promise<void>;
	unlisten(event: EventName): Promise<void>;
}

export type Connect = (deliver: Deliver) => Transport;

/** A handler's way to stop listening: drops the handler at once, then the host's registration. */
export type Unlisten = () => Promise<void>;

export interface Bridge {
	readonly kind: Transport['kind'];
	invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
	shell<O extends ShellOperation>(
		operation: O,
		args: ShellOperations[O]['args']
	): Promise<ShellOperations[O]['answer']>;
	listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten>;
}

export function createBridge(connect: Connect): Bridge {
	const handlers = new Map<string, Set<(payload: unknown) => void>>();
	// One host registration per event name, shared by all of that event's handlers.
	const registrations = new Map<string, Promise<void>>();

	const deliver: Deliver = (event, payload) => {
		const current = handlers.get(event);
		if (!current) return;
		for (const handler of [...current]) {
			// A handler dropped by an earlier one in this round is not called.
			if (!current.has(handler)) continue;
			try {
				handler(payload);
			} catch (error) {
				// One failing handler must not keep the event from the others; the failure
				// still surfaces as an uncaught error.
				setTimeout(() => {
					throw error;
				});
			}
		}
	};

	const transport = connect(deliver);

	// A failure reaches the caller as the host gave it (the back-end's text), so the caller can
	// show the text when the value is one.
	async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
		return (await transport.invoke(command, args)) as T;
	}

	async function shell<O extends ShellOperation>(
		operation: O,
		args: ShellOperations[O]['args']
	): Promise<ShellOperations[O]['answer']> {
		return (await transport.shell(operation, args)) as ShellOperations[O]['answer'];
	}

	async function listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten> {
		const entry = handler as (payload: unknown) => void;
		let current = handlers.get(event);
		if (!current) {
			current = new Set();
			handlers.set(event, current);
		}
		current.add(entry);

		let registration = registrations.get(event);
		if (!registration) {
			registration = transport.listen(event);
			registrations.set(event, registration);
		}
		try {
			await registration;
		} catch (reason) {
			current.delete(entry);
			if (current.size === 0 && handlers.get(event) === current) handlers.delete(event);
			if (registrations.get(event) === registration) registrations.delete(event);
			throw reason;
		}

		let listening = true;
		return async () => {
			if (!listening) return;
			listening = false;
			const set = handlers.get(event);
			set?.delete(entry);
			if (set && set.size > 0) return;
			handlers.delete(event);
			registrations.delete(event);
			await transport.unlisten(event);
		};
	}

	return { kind: transport.kind, invoke, shell, listen };
}
