// Where the scripted chat meets files, proposed actions, learned knowledge and call tasks:
// attachments resolve to the user's stored files, a finished exchange proposes the actions its
// message asked for, one that asks the agent to remember something suggests that fact, and the
// word "task" starts a call task.
import { hasWord, type Responder } from '../chat/agent.ts';
import type { ChatOptions } from '../chat/service.ts';
import { fileRecordsOf } from '../routes/files.ts';
import { startChatGroup } from '../tasks/engine.ts';
import { asksToRemember, factFromMessage, insertFact } from './memory.ts';
import { proposalPhrases, proposeActions, type Store } from './proposals.ts';

/** The agent's reply to a message that asks for proposals. */
export const proposalResponder: Responder = ({ text }) => {
	const lower = text.toLowerCase();
	if (!proposalPhrases.some((phrase) => lower.includes(phrase))) return null;
	return {
		progress: ['Reading your request', 'Preparing the proposal'],
		output: 'I prepared this for your approval. Review it below, then approve or reject it.',
	};
};

/** The agent's reply to a message that asks it to remember something. */
export const rememberResponder: Responder = ({ text }) =>
	asksToRemember(text)
		? {
				progress: ['Reading your message', 'Noting what to remember'],
				output: `I will remember this once you confirm it: “${factFromMessage(text)}” You can review it under Knowledge, in Learned knowledge.`,
			}
		: null;

/** The word "task" starts a call task for the agent: three quote calls, run by the task engine. */
export function taskResponder(store: Store): Responder {
	return ({ text, intent, userId, agentId }) => {
		// A message about the agent's recurring tasks is not a call task.
		if (!hasWord(text, 'task') || intent?.type === 'recurring' || !userId || !agentId) return null;
		const group = startChatGroup(store.db, userId, agentId);
		return {
			progress: ['Planning the calls', 'Creating the task'],
			output: `I started the task **${group.title}**: I will call ${group.items.length} suppliers for quotes, one after the other, and compare them. You can follow it in the Tasks panel.`,
			taskId: group.id,
		};
	};
}

export function withAgentActions(store: Store, options: ChatOptions): ChatOptions {
	return {
		...options,
		responders: [proposalResponder, rememberResponder, ...(options.responders ?? []), taskResponder(store)],
		lookupFile: options.lookupFile ?? ((userId, fileId) => fileRecordsOf(store, userId, [fileId])[0] ?? null),
		onFinished: (userId, agentId, job) => {
			if (job.status === 'completed') {
				proposeActions(store, { userId, agentId, executionId: job.id, text: job.input });
				if (asksToRemember(job.input)) insertFact(store.db, userId, { agentId, content: factFromMessage(job.input), source: job.input });
			}
			options.onFinished?.(userId, agentId, job);
		},
	};
}
