// A stand-in for the desktop shell's bridge global, for tests of the modules that use it.
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
	calls: { command: string; args: Record<string, unknown> }[];
	/** Answers per command; a command without one resolves null. Throw or reject to fail. */
	handlers: Record<string, CommandHandler>;
	/** Calls every registered callback, as the shell does when it delivers an event. */
	deliver(handlerId: number, payload: unknown): void;
	callbacks: Map<number, (payload: unknown) => void>;
	commands(): string[];
	remove(): void;
}

export function installFakeShell(handlers: Record<string, CommandHandler> = {}): FakeShell {
	const callbacks = new Map<number, (payload: unknown) => void>();
	let nextId = 1;
	const shell: FakeShell = {
		calls: [],
		handlers,
		callbacks,
		deliver(handlerId, payload) {
			callbacks.get(handlerId)?.(payload);
		},
		commands() {
			return shell.calls.map((call) => call.command);
		},
		remove() {
			delete (window as unknown as Record<string, unknown>).__TOLVARIS_IPC__;
		}
	};
	(window as unknown as Record<string, unknown>).__TOLVARIS_IPC__ = Object.freeze({
		async invoke(command: string, args: Record<string, unknown> = {}) {
			shell.calls.push({ command, args });
			const handler = shell.handlers[command];
			return handler ? handler(args) : null;
		},
		transformCallback(callback: (payload: unknown) => void) {
			const id = nextId++;
			callbacks.set(id, callback);
			return id;
		},
		unregisterCallback(id: number) {
			callbacks.delete(id);
		}
	});
	return shell;
}

/** A shell key-value store held in memory, answering the store plugin's commands. */
export function memoryStore(initial: Record<string, unknown> = {}): {
	values: Record<string, unknown>;
	saves: number;
	handlers: Record<string, CommandHandler>;
} {
	const state = { values: { ...initial }, saves: 0, handlers: {} as Record<string, CommandHandler> };
	state.handlers = {
		'plugin:store|load': () => 7,
		'plugin:store|get': ({ key }) => {
			const exists = Object.hasOwn(state.values, key as string);
			return [exists ? state.values[key as string] : null, exists];
		},
		'plugin:store|set': ({ key, value }) => {
			state.values[key as string] = value;
			return null;
		},
		'plugin:store|delete': ({ key }) => {
			const existed = Object.hasOwn(state.values, key as string);
			delete state.values[key as string];
			return existed;
		},
		'plugin:store|save': () => {
			state.saves += 1;
			return null;
		}
	};
	return state;
}

/** A promise with its resolve function outside, to hold a call at a chosen point. */
export function deferred<T = void>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void } {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}
