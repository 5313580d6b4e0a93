// The action handlers a response provider hands down to the elements it renders.
import { getContext, hasContext, setContext } from 'svelte';
import type { ActionHandlers } from './catalog';

const RESPONSE_HANDLERS_KEY = Symbol('response-handlers');

interface HandlerSource {
	readonly handlers: ActionHandlers;
}

export function setResponseHandlers(source: HandlerSource): void {
	setContext(RESPONSE_HANDLERS_KEY, source);
}

/** The handlers of the nearest provider; none outside one, so buttons then do nothing. */
export function getResponseHandlers(): HandlerSource {
	return hasContext(RESPONSE_HANDLERS_KEY) ? getContext<HandlerSource>(RESPONSE_HANDLERS_KEY) : { handlers: {} };
}
