// The shapes of an in-app voice call: its states, turns, the connect answer and the events
// of a streamed reply.

export type VoiceCallState = 'connecting' | 'listening' | 'thinking' | 'speaking' | 'ended';

export interface CallTurn {
	role: 'user' | 'assistant';
	content: string;
}

/** The answer of the connect action. */
export interface VoiceCallTicket {
	ticket: string;
	/** Background track name; empty for none. */
	backgroundAudio: string;
	typingSounds: boolean;
	/** "telnyx-webrtc" selects the managed transport; anything else the speech pipeline. */
	transport: string;
}

export type CallDirection = 'inbound' | 'outbound';

/** A simulated phone call: the agent plays the other party. Absent for a real in-app call. */
export interface CallSimulation {
	direction: CallDirection;
	/** Outbound only: what the agent should do on the call (1 to 2000 characters). */
	purpose?: string;
}

/** One event of the reply stream; other types are ignored. */
export type CallReplyEvent =
	| { type: 'text'; text: string }
	| { type: 'tool'; name: string }
	| { type: 'tool-end'; name: string }
	| { type: 'end' };

export type CallUpdate = (state: VoiceCallState, text?: string) => void;
