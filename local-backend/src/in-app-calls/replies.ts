// The stand-in agent's side of a call: no model, scripts. The caller's last words choose the
// reply, so every road of the client's reply reader can be taken on purpose (see README).
import type { CallSimulation } from './sessions.ts';

/** One write of a reply body, after a pause. */
export interface ReplyWrite {
	delayMs: number;
	text: string;
}

export type ReplyScript =
	| { name: string; kind: 'events' | 'plain'; writes: ReplyWrite[] }
	| { name: string; kind: 'empty' }
	| { name: string; kind: 'refusal'; status: number; message: string };

export const connectedTurn = '[Call connected]';
export const unavailableMessage = 'The agent is unavailable right now.';
export const floodFrames = 1_200;

function frame(event: Record<string, unknown>, lineEnd = '\n'): string {
	return `data: ${JSON.stringify(event)}${lineEnd}${lineEnd}`;
}

const text = (value: string) => frame({ type: 'text', text: value });
const tool = (name: string) => frame({ type: 'tool', name });
const toolEnd = (name: string) => frame({ type: 'tool-end', name });

function events(name: string, writes: [number, string][]): ReplyScript {
	return { name, kind: 'events', writes: writes.map(([delayMs, body]) => ({ delayMs, text: body })) };
}

function has(words: string, ...choices: string[]): boolean {
	return choices.some((word) => new RegExp(`\\b${word}\\b`, 'i').test(words));
}

/** Words of a 3,200-character reply without any sentence end. */
function monologue(): string {
	const phrase = 'and then the caller asked about the parking near the studio ';
	const text = phrase.repeat(Math.ceil(3_200 / phrase.length)).slice(0, 3_200);
	return text.endsWith(' ') ? `${text.slice(0, -1)}s` : text;
}

function opening(agentName: string, simulation: CallSimulation | null): ReplyScript {
	if (simulation?.direction === 'outbound') {
		return events('greeting', [
			[0, text(`Hello, this is ${agentName}. `)],
			[300, text(`I'm calling about ${simulation.purpose ?? 'your appointment'}.`)],
		]);
	}
	return events('greeting', [
		[0, text(`Thank you for calling, this is ${agentName}. `)],
		[300, text('How can I help you today?')],
	]);
}

/** The reply to the caller's newest words. */
export function chooseReply(said: string, agentName: string, simulation: CallSimulation | null): ReplyScript {
	if (said.trim() === connectedTurn) return opening(agentName, simulation);
	if (has(said, 'goodbye', 'bye')) {
		// The goodbye is spoken as soon as it arrives; the end follows once it has been said.
		return events('goodbye', [[0, text('Thanks for calling, goodbye! ')], [1_000, frame({ type: 'end' })]]);
	}
	if (has(said, 'story')) {
		const long =
			'Let me tell you how our first day went, when the phones rang from the moment we opened the doors until well after closing time, and every single caller wanted to know whether we could fit them in before the weekend started. ';
		return events('story', [[0, text(long)], [200, text('We managed all of them in the end.')]]);
	}
	if (has(said, 'book', 'appointment')) {
		return events('long-tool', [
			[0, text('Let me check the calendar. ')],
			[100, tool('checkAvailability')],
			[1_500, toolEnd('checkAvailability')],
			[0, text('Friday at ten is free. Shall I book it for you?')],
		]);
	}
	if (has(said, 'search')) {
		return events('two-long-tools', [
			[0, tool('searchWeb') + tool('readWebPage')],
			[800, toolEnd('searchWeb')],
			[800, toolEnd('readWebPage')],
			[0, text('I found the answer on the clinic website.')],
		]);
	}
	if (has(said, 'contact')) {
		return events('short-tool', [
			[0, tool('lookupContact')],
			[200, toolEnd('lookupContact')],
			[0, text('I found that contact for you.')],
		]);
	}
	if (has(said, 'crlf')) {
		const first = `data: ${JSON.stringify({ type: 'text', text: 'Lines ending in carriage returns work too. ' })}\r\n`;
		return events('crlf', [
			[0, first + '\r'],
			[100, `\ndata: ${JSON.stringify({ type: 'text', text: 'Every frame arrived.' })}\r\n\r\n`],
		]);
	}
	if (has(said, 'flood')) {
		const burst = frame({ type: 'tool-end', name: 'lookupContact', pad: 'xxxxxxxx' }).repeat(floodFrames);
		return events('flood', [[0, text('Many small frames. ') + burst + text('All of them arrived.')]]);
	}
	if (has(said, 'broken', 'garbled')) {
		return events('invalid-json', [[0, text('Let me see. ')], [100, 'data: {"type":"text","text":\n\n']]);
	}
	if (has(said, 'ramble', 'monologue')) return events('monologue', [[0, text(monologue())]]);
	if (has(said, 'plain')) {
		return { name: 'plain', kind: 'plain', writes: [{ delayMs: 0, text: 'This answer came as plain text. ' }, { delayMs: 300, text: 'It is spoken once all of it has arrived.' }] };
	}
	if (has(said, 'silence', 'silent')) return { name: 'empty', kind: 'empty' };
	if (has(said, 'unavailable', 'outage')) return { name: 'refusal', kind: 'refusal', status: 500, message: unavailableMessage };
	if (has(said, 'hours', 'open')) {
		return events('hours', [
			[0, text('We are open from nine ')],
			[100, text('to five on weekdays. ')],
			[1_200, text('On Saturdays we open from ten until two.')],
		]);
	}
	return events('echo', [
		[0, text(`You said: ${said.trim().replace(/[.!?]+$/, '')}. `)],
		[1_200, text('Is there anything else I can help with?')],
	]);
}
