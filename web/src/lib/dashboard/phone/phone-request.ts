// The requests of the phone forms: a step the user asked for, which fails with the server's
// message or the form's own text, and a silent load of what a form shows.
import { refusalMessage } from '../failure';

export type PhoneRequest = (target: string, options?: RequestInit) => Promise<Response>;

/** The path of one of the agent's telephony resources, its id encoded. */
export function telephonyPath(agentId: string, resource: string): string {
	return `/app/telephony/${encodeURIComponent(agentId)}/${resource}`;
}

interface StepTexts {
	/** Shown for a refusal without a message and for a reply that is not JSON. */
	refused: string;
	/** Shown when no reply came (the network failed); the refusal text when not given. */
	offline?: string;
}

/**
 * POSTs one step (a JSON body, or none with the JSON content type all the same) and answers
 * the reply's JSON. Fails with an Error whose message is the text to show.
 */
export async function sendPhoneStep(request: PhoneRequest, path: string, body: unknown, texts: StepTexts): Promise<unknown> {
	let response: Response;
	try {
		response = await request(path, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			...(body !== undefined && { body: JSON.stringify(body) })
		});
	} catch {
		throw new Error(texts.offline ?? texts.refused);
	}
	return readStepReply(response, texts.refused);
}

/**
 * The JSON body of a step's reply. A refusal fails with its `message`, else the fallback; a
 * body that is not JSON fails with the fallback too, never with a parser's text.
 */
export async function readStepReply<T = unknown>(response: Response, fallback: string): Promise<T> {
	if (!response.ok) throw new Error(await refusalMessage(response, fallback));
	try {
		return (await response.json()) as T;
	} catch {
		throw new Error(fallback);
	}
}

/** GETs what a form shows: the reply's JSON, or null for a refusal, a network failure or a body that is not JSON. */
export async function loadPhoneState(request: PhoneRequest, path: string): Promise<unknown> {
	try {
		const response = await request(path);
		return response.ok ? await response.json() : null;
	} catch {
		return null;
	}
}
