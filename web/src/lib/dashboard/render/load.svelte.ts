// The response renderer (stack.ts) is loaded once, when the dashboard first has a response or
// an approval card to draw.
export type ResponseStack = typeof import('./stack');

let loaded: ResponseStack | undefined;
let loading: Promise<ResponseStack> | undefined;

export function loadResponseStack(): Promise<ResponseStack> {
	loading ??= import('./stack').then(
		(stack) => (loaded = stack),
		(error: unknown) => {
			loading = undefined; // the next caller tries again
			throw error;
		}
	);
	return loading;
}

/**
 * The response stack as a component's state: at hand at once when it was loaded before,
 * otherwise loaded from the first time `needed` answers true. Create it while the component
 * is being set up.
 */
export class ResponseStackState {
	current = $state.raw<ResponseStack | undefined>(loaded);

	constructor(needed: () => boolean) {
		$effect(() => {
			if (this.current || !needed()) return;
			loadResponseStack().then(
				(stack) => (this.current = stack),
				(error: unknown) => console.error(error)
			);
		});
	}
}
