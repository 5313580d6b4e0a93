// The response renderer (stack.ts) is loaded once, when the dashboard first has a response or
// an approval card to draw.
import { OnDemand } from '../on-demand.svelte';

export type ResponseStack = typeof import('./stack');

const responseStack = new OnDemand<ResponseStack>(() => import('./stack'));

export function loadResponseStack(): Promise<ResponseStack> {
	return responseStack.load();
}

/**
 * The response stack as a component sees it: at hand at once when it was loaded before,
 * otherwise loaded from the first time `needed` answers true.
 */
export class ResponseStackState {
	#needed: () => boolean;

	constructor(needed: () => boolean) {
		this.#needed = needed;
	}

	get current(): ResponseStack | undefined {
		return responseStack.use(this.#needed());
	}
}
