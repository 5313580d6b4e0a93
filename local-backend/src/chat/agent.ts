// The stand-in's agent: no model, a script. It answers every message in markdown with a
// short list of sources, and a few words in the message choose another road, so every
// state of the chat can be shown and tested.
import type { ChatQuestion } from '../../../web/src/lib/dashboard/chat/types.ts';

export type { ChatQuestion };

export interface ChatIntent {
	type: 'agent' | 'knowledge' | 'contacts' | 'calendar' | 'recurring';
	memoryId?: string;
	taskId?: string;
}

/** What the agent is given: the message and what came before it. */
export interface AgentMessage {
	/** The account writing and the agent written to (the chat service sets both). */
	userId?: string;
	agentId?: string;
	text: string;
	intent?: ChatIntent;
	fileNames: string[];
	/** The question of the agent's previous reply, when it asked one. */
	previousQuestion?: ChatQuestion;
}

/** How one job plays out: progress steps, then a growing reply, or a failure. */
export interface ScriptedReply {
	progress: string[];
	output: string;
	sources?: string[];
	question?: ChatQuestion;
	taskId?: string;
	/** The job fails with this text after its progress steps. */
	error?: string;
}

/** One way of answering; the first responder that answers wins. */
export type Responder = (message: AgentMessage) => ScriptedReply | null;

export const voiceChoices = ['Female American', 'Male British', 'Female Australian'];

export const demoSources = [
	'https://help.example.co.uk/guides/phone-agents',
	'https://www.example.com/business/answering',
	'https://docs.example.org/calls/routing',
];

const intentTopics: Record<ChatIntent['type'], string> = {
	agent: 'this agent',
	knowledge: 'the knowledge of this agent',
	contacts: 'your contacts',
	calendar: 'your calendar',
	recurring: 'the tasks of this agent',
};

export function hasWord(text: string, ...words: string[]): boolean {
	return words.some((word) => new RegExp(`\\b${word}\\b`, 'i').test(text));
}

/** Quotes the user's text in markdown; the interface sanitises whatever it renders. */
function quote(text: string): string {
	return text
		.split('\n')
		.map((line) => `> ${line}`)
		.join('\n');
}

const standardProgress = ['Reading your message', 'Checking what I know about your business', 'Writing the reply'];

const scripted: Responder[] = [
	// An answer to the previous choice question.
	({ text, previousQuestion }) => {
		const choice = previousQuestion?.choices.find((item) => item.toLowerCase() === text.trim().toLowerCase());
		return choice === undefined
			? null
			: { progress: ['Noting your choice'], output: `Got it: **${choice}** it is. I will use that from now on.` };
	},
	({ text }) =>
		hasWord(text, 'fail')
			? { progress: ['Reading your message'], output: '', error: 'The agent could not finish this request. Please try again.' }
			: null,
	({ text }) =>
		hasWord(text, 'choose', 'choice')
			? {
					progress: ['Looking at the calendar'],
					output: '',
					question: { question: 'Which day works best for the follow-up calls?', choices: ['Monday', 'Wednesday', 'Friday'] },
				}
			: null,
	({ text }) =>
		hasWord(text, 'voice')
			? {
					progress: ['Listing voices'],
					output: 'Here are three voices that suit a front desk.',
					question: {
						question: 'Which voice should answer your calls?',
						choices: voiceChoices,
						previewText: 'Thanks for calling, how can I help you today?',
					},
				}
			: null,
	({ text }) =>
		hasWord(text, 'slow', 'long')
			? {
					progress: Array.from({ length: 40 }, (_, index) => `Working through step ${index + 1} of 40`),
					output: 'That took a while, but it is done: every step is complete.',
				}
			: null,
];

/** The answer to anything else: a markdown reply that quotes the message, with sources. */
function standardReply({ text, intent, fileNames }: AgentMessage): ScriptedReply {
	const lines = [intent ? `## About ${intentTopics[intent.type]}` : '## Here is what I found', '', quote(text), ''];
	if (fileNames.length > 0) lines.push(`I read ${fileNames.map((name) => `*${name}*`).join(', ')}.`, '');
	lines.push(
		'Most callers want three things:',
		'',
		'1. a quick answer to **opening hours** and prices,',
		'2. a booking or a callback,',
		'3. a person when it is urgent.',
		'',
		'| Caller need | What I do |',
		'| :--- | :--- |',
		'| Hours and prices | Answer from your knowledge |',
		'| Booking | Offer the next free slot |',
		'',
		'Reply here if you want me to change any of this.',
	);
	return { progress: standardProgress, output: lines.join('\n'), sources: demoSources };
}

export function scriptReply(message: AgentMessage, responders: readonly Responder[] = []): ScriptedReply {
	for (const responder of [...responders, ...scripted]) {
		const reply = responder(message);
		if (reply) return reply;
	}
	return standardReply(message);
}

/** The reply cut into the pieces it grows by while it streams: a few words at a time. */
export function replyPieces(output: string, wordsPerPiece = 4): string[] {
	const words = output.match(/\S+\s*|\s+/g) ?? [];
	const pieces: string[] = [];
	for (let index = 0; index < words.length; index += wordsPerPiece) pieces.push(words.slice(index, index + wordsPerPiece).join(''));
	return pieces;
}
