// The back-end for the front-end's tests: a transport into the real bridge that answers each
// command or shell operation from a mock the test sets, and delivers events the way the host does
// (only to a page that registered for them). A call the test gave no answer for fails as the host
// fails an unknown command, so a renamed command fails the test that relies on it.
import { vi, type Mock } from 'vitest';
import { createBridge, type Bridge, type Deliver, type Transport } from '$lib/bridge/core';
import type {
	CommandAnswer,
	CommandArgs,
	CommandName,
	EventName,
	Events,
	ShellOperation,
	ShellOperations
} from '$lib/bridge/protocol';

type Handler<A, R> = Mock<(args: A) => R | Promise<R>>;

export class FakeHost {
	#handlers = new Map<string, Mock>();
	#listening = new Set<EventName>();
	#deliver: Deliver = () => {};
	#bridge = this.#newBridge();

	/** How the host takes each event registration; a test may hold it back or refuse it. */
	readonly listen: Mock<(event: EventName) => Promise<void>> = vi.fn(async () => {});

	/** The answer to command `name`: a mock the test programs and inspects (its one argument is the argument object). */
	command<C extends CommandName>(name: C): Handler<CommandArgs<C>, CommandAnswer<C>> {
		return this.#handler(name) as Handler<CommandArgs<C>, CommandAnswer<C>>;
	}

	/** The answer to shell operation `operation`, as `command` does for commands. */
	shell<O extends ShellOperation>(operation: O): Handler<ShellOperations[O]['args'], ShellOperations[O]['answer']> {
		return this.#handler(operation) as Handler<ShellOperations[O]['args'], ShellOperations[O]['answer']>;
	}

	/** Sends an event; dropped, as the host drops it, while the page does not listen to it. */
	emit<E extends EventName>(event: E, payload: Events[E]): void {
		if (this.#listening.has(event)) this.#deliver(event, payload);
	}

	listening(event: EventName): boolean {
		return this.#listening.has(event);
	}

	/** Forgets every answer and registration, for the next test. */
	reset(): void {
		this.#handlers.clear();
		this.#listening.clear();
		this.listen.mockReset();
		this.#bridge = this.#newBridge();
	}

	/**
	 * `$lib/bridge/instance` over this host. Its bridge stands for the real one of the moment, made
	 * afresh by `reset`, so no test sees another's handlers or registrations even where the mocked
	 * module outlives a reset of the module graph.
	 */
	instance(): { bridge: Bridge; dropLoopbackTokenFromAddress: () => void } {
		const bridge: Bridge = {
			kind: 'native',
			invoke: (command, args) => this.#bridge.invoke(command, args),
			shell: (operation, args) => this.#bridge.shell(operation, args),
			listen: (event, handler) => this.#bridge.listen(event, handler)
		};
		return { bridge, dropLoopbackTokenFromAddress: () => {} };
	}

	#newBridge(): Bridge {
		return createBridge((deliver) => this.#connect(deliver));
	}

	#handler(name: string): Mock {
		let handler = this.#handlers.get(name);
		if (!handler) {
			handler = vi.fn(async () => {
				throw `Command ${name} not found`;
			});
			this.#handlers.set(name, handler);
		}
		return handler;
	}

	async #call(name: string, args: Record<string, unknown>): Promise<unknown> {
		return this.#handler(name)(args);
	}

	#connect(deliver: Deliver): Transport {
		this.#deliver = deliver;
		return {
			kind: 'native',
			invoke: (name, args) => this.#call(name, args),
			shell: (operation, args) => this.#call(operation, args),
			listen: async (event) => {
				await this.listen(event);
				this.#listening.add(event);
			},
			unlisten: async (event) => {
				this.#listening.delete(event);
			}
		};
	}
}
