// Code the dashboard loads the first time it is needed instead of with its first screen: the
// panels and dialogs that screen does not show, and the response renderer. Each piece is
// loaded once; from then on every user has it at once.
export class OnDemand<T> {
	/** The loaded piece; undefined until it has arrived. */
	current = $state.raw<T | undefined>();
	#import: () => Promise<T>;
	#loading: Promise<T> | undefined;

	constructor(load: () => Promise<T>) {
		this.#import = load;
	}

	/** Loads the piece, once; after a failed load the next call tries again. */
	load(): Promise<T> {
		this.#loading ??= this.#import().then(
			(piece) => (this.current = piece),
			(error: unknown) => {
				this.#loading = undefined;
				throw error;
			}
		);
		return this.#loading;
	}

	/**
	 * The piece where it is drawn: starts loading it when it is `needed` and not there yet, and
	 * answers it once it has arrived (loaded before, it is drawn even when not needed now).
	 */
	use(needed = true): T | undefined {
		if (needed && this.current === undefined) this.load().catch((error: unknown) => console.error(error));
		return this.current;
	}
}

/** A component loaded on demand from its module. */
export function onDemandComponent<C>(load: () => Promise<{ default: C }>): OnDemand<C> {
	return new OnDemand(() => load().then((module) => module.default));
}
