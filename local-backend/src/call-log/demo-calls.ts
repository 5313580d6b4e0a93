// The demo account's call history: 46 calls of Front Desk and 10 of Scheduler over the last
// three weeks, with what the call list can show (recordings, transcripts and summaries, each
// alone or missing; missed calls; keys pressed in phone menus; handoffs; urgent alerts; follow-up,
// approval and booking actions; task and outgoing calls). Ten carry a recording made in code.
import type { DB } from '../db.ts';
import { synthesizeRecording } from './recording.ts';
import { hasBlob, insertCall, setCallMedia, storeBlob, type CallMedia, type CallRecord } from './store.ts';

const timezone = 'America/New_York';
const frontDesk = { id: 'agent-front-desk', name: 'Front Desk' };
const scheduler = { id: 'agent-scheduler', name: 'Scheduler' };

export interface DemoCall {
	record: CallRecord;
	/** Seconds of the recording made for the call; absent: none. */
	recordingSeconds?: number;
	media: Omit<CallMedia, 'recording'>;
}

type Agent = typeof frontDesk;

interface CallFields {
	contactName?: string;
	externalNumber: string;
	direction?: 'incoming' | 'outgoing';
	/** Absent: a completed call. */
	status?: string;
	/** Connected length; 0 with a status other than completed means never connected. */
	seconds: number;
	[field: string]: unknown;
}

function at(now: number, hoursAgo: number): string {
	return new Date(now - hoursAgo * 3600_000).toISOString();
}

function record(agent: Agent, id: string, startedAt: string, { seconds, status = 'completed', ...fields }: CallFields): CallRecord {
	const start = Date.parse(startedAt);
	const connected = seconds > 0;
	return {
		id,
		agentId: agent.id,
		agentName: agent.name,
		direction: 'incoming',
		startedAt,
		timezone,
		connectedSeconds: seconds,
		status,
		connectedAt: connected ? new Date(start + 4000).toISOString() : '',
		endedAt: new Date(start + (connected ? 4000 + seconds * 1000 : 25_000)).toISOString(),
		urgentFlagged: false,
		dtmfHistory: [],
		actions: [],
		...fields,
	};
}

/** A transcript: one line per turn, the agent and the other party taking turns. */
function dialogue(agent: string, other: string, turns: string[]): string {
	return turns.map((turn, index) => `${index % 2 === 0 ? agent : other}: ${turn}`).join('\n');
}

const patients: [string | undefined, string][] = [
	['Grace Kim', '+12025550121'],
	['Omar Haddad', '+12025550135'],
	[undefined, '+12025550190'],
	['Sofia Rossi', '+12025550142'],
	['Tom Becker', '+12025550112'],
	['Daniel Park', '+12025550157'],
	['Maria Lopez', '+12025550187'],
	[undefined, '+12025550168'],
	['Hannah Weiss', '+12025550174'],
	['Luis Moreno', '+12025550181'],
	['Emma Clarke', '+12025550196'],
];

const topics: { ask: string; answer: string; summary: string }[] = [
	{ ask: 'I would like to book a check-up.', answer: 'We have Thursday at 10:30 or Friday at 14:00.', summary: 'wanted a check-up; offered Thursday 10:30 or Friday 14:00' },
	{ ask: 'Are you open on Saturday?', answer: 'Yes, Saturday from 9:00 to 13:00.', summary: 'asked about Saturday hours (9:00 to 13:00)' },
	{ ask: 'What does whitening cost?', answer: 'Whitening starts at $350.', summary: 'asked the price of whitening (from $350)' },
	{ ask: 'I have a question about my bill.', answer: 'I will ask the office manager to call you back today.', summary: 'had a billing question; the office manager will call back' },
	{ ask: 'Can I move my appointment to next week?', answer: 'I can offer Tuesday at 9:00.', summary: 'moved an appointment to Tuesday 9:00' },
	{ ask: 'Where can I park?', answer: 'Free parking is behind the building, entrance on Elm Street.', summary: 'asked about parking (behind the building, Elm Street)' },
	{ ask: 'I would like to register as a new patient.', answer: 'Welcome! Your first check-up is at half price.', summary: 'registered as a new patient; told about the half-price first check-up' },
];

/** The routine calls of Front Desk, older than the hand-made ones. */
function routineCalls(now: number): DemoCall[] {
	const recordings: Record<number, number> = { 3: 22, 11: 31, 19: 9, 27: 18 };
	const calls: DemoCall[] = [];
	for (let k = 0; k < 34; k++) {
		const [contactName, externalNumber] = patients[k % patients.length];
		const topic = topics[k % topics.length];
		const outgoing = k % 4 === 1;
		const missed = k % 9 === 4;
		const unanswered = !missed && k % 11 === 6;
		const seconds = missed || unanswered ? 0 : 30 + ((k * 37) % 240);
		const id = `call-fd-${String(k + 13).padStart(3, '0')}`;
		const who = contactName ?? 'Caller';
		const talked = seconds > 0 && k % 3 !== 2;
		calls.push({
			record: record(frontDesk, id, at(now, 50 + k * 14), {
				...(contactName && { contactName }),
				externalNumber,
				direction: outgoing ? 'outgoing' : 'incoming',
				seconds,
				...(missed && { status: 'missed' }),
				...(unanswered && { status: 'no-answer' }),
				...(outgoing && { taskTitle: `Call back ${who === 'Caller' ? externalNumber : who}` }),
				...(seconds > 0 && k % 5 === 0 && { actions: [{ id: `action-${id}`, kind: 'message', status: 'sent' }] }),
			}),
			...(recordings[k] && { recordingSeconds: recordings[k] }),
			media: talked
				? {
						transcript: dialogue('Front Desk', who, [
							'Good day, Northgate Dental Studio, Front Desk speaking. How can I help?',
							topic.ask,
							topic.answer,
							'Thank you, that helps.',
							'You are welcome. Have a nice day!',
						]),
						summary: `${who} ${topic.summary}.`,
					}
				: {},
		});
	}
	return calls;
}

export function demoCallHistory(now = Date.now()): DemoCall[] {
	const tomorrowMorning = new Date(now + 20 * 3600_000);
	tomorrowMorning.setUTCMinutes(0, 0, 0);
	const frontDeskCalls: DemoCall[] = [
		{
			record: record(frontDesk, 'call-demo-3', at(now, 2), {
				externalNumber: '+12025550175',
				status: 'missed',
				seconds: 0,
				urgentFlagged: true,
				alertReason: 'Caller mentioned tooth pain',
			}),
			media: {},
		},
		{
			// Ended while the agent still waited on hold.
			record: record(frontDesk, 'call-fd-hold', at(now, 3.5), {
				contactName: 'Elm Street Pharmacy',
				externalNumber: '+12025550115',
				direction: 'outgoing',
				seconds: 27,
				holdState: 'on-hold',
				dtmfHistory: ['2'],
				taskTitle: 'Ask about Maria Lopez’s prescription',
			}),
			recordingSeconds: 27,
			media: {
				transcript: dialogue('Front Desk', 'Elm Street Pharmacy', [
					'Hello, this is the Northgate Dental Studio assistant calling about a prescription.',
					'Please hold, all our pharmacists are busy.',
				]),
				summary: 'The pharmacy put the call on hold; the call ended before a pharmacist answered.',
			},
		},
		{
			record: record(frontDesk, 'call-fd-keys', at(now, 6), {
				contactName: 'Delta Dental claims line',
				externalNumber: '+18005550123',
				direction: 'outgoing',
				seconds: 212,
				dtmfHistory: ['1', '3', '#'],
				taskTitle: 'Check Tom Becker’s insurance claim',
			}),
			media: {
				transcript: dialogue('Front Desk', 'Claims line', [
					'(menu) For claims press 1. (pressed 1) For status press 3. (pressed 3) Enter the claim number and press hash.',
					'Claim 4471 was approved on Monday; payment follows within ten days.',
					'Thank you. Could you confirm the amount?',
					'The approved amount is $420.',
				]),
			},
		},
		{
			record: record(frontDesk, 'call-fd-handoff', at(now, 9), {
				contactName: 'Jonas Weber',
				externalNumber: '+12025550129',
				seconds: 48,
				urgentFlagged: true,
				alertReason: 'Caller asked for the dentist on call',
				handoffNumber: '+12025550199',
			}),
			recordingSeconds: 48,
			media: { summary: 'Jonas Weber has a swollen cheek since last night and asked for the dentist on call; the call was handed to +1 202 555 0199.' },
		},
		{
			// A summary of spaces only beside a transcript of many lines.
			record: record(frontDesk, 'call-fd-spaces', at(now, 12), {
				contactName: 'Aisha Khan',
				externalNumber: '+12025550138',
				seconds: 131,
			}),
			media: {
				transcript: dialogue('Front Desk', 'Aisha Khan', [
					'Good morning, Northgate Dental Studio. How can I help?',
					'My daughter chipped a tooth at school.',
					'I am sorry to hear that. Is she in pain?',
					'A little, but it is not bleeding.',
					'We can see her today at 15:30. Shall I book it?',
					'Yes please.',
				]),
				summary: '    ',
			},
		},
		{
			record: record(frontDesk, 'call-fd-approval', at(now, 15), {
				contactName: 'Tom Becker',
				externalNumber: '+12025550112',
				seconds: 95,
				actions: [
					{ id: 'action-fd-approval', kind: 'approval', status: 'awaiting-approval' },
					{ id: 'action-fd-booking', kind: 'booking', status: 'scheduled', scheduledAt: tomorrowMorning.toISOString() },
				],
			}),
			media: {
				transcript: dialogue('Front Desk', 'Tom Becker', [
					'Northgate Dental Studio, Front Desk speaking.',
					'I would like a cleaning tomorrow morning, and can you waive the late fee from last time?',
					'I booked the cleaning; the fee needs the owner’s approval, I will ask.',
				]),
				summary: 'Tom Becker booked a cleaning for tomorrow morning and asked to waive a late fee (waiting for approval).',
			},
		},
		{
			record: record(frontDesk, 'call-fd-recorded', at(now, 19), { externalNumber: '+12025550148', seconds: 14 }),
			recordingSeconds: 14,
			media: {},
		},
		{
			record: record(frontDesk, 'call-demo-1', at(now, 26), {
				contactName: 'Maria Lopez',
				externalNumber: '+12025550187',
				seconds: 62,
				actions: [{ id: 'action-demo-1', kind: 'follow-up', status: 'open', reference: 'followup-demo-1' }],
			}),
			recordingSeconds: 61.9,
			media: {
				transcript: dialogue('Front Desk', 'Maria Lopez', [
					'Good afternoon, Northgate Dental Studio. How can I help?',
					'Hi, this is Maria Lopez. I need to talk to someone about my crown, it feels loose.',
					'I am sorry. The dentist is with a patient; may she call you back tomorrow morning?',
					'Yes, tomorrow morning is fine.',
				]),
				summary: 'Maria Lopez says her crown feels loose. She asked for a call back tomorrow morning; a follow-up is open.',
			},
		},
		{
			record: record(frontDesk, 'call-fd-silent', at(now, 30), { contactName: 'Peter Novak', externalNumber: '+12025550153', seconds: 41 }),
			media: {},
		},
		{
			record: record(frontDesk, 'call-fd-voicemail', at(now, 33), {
				contactName: 'Maria Lopez',
				externalNumber: '+12025550187',
				direction: 'outgoing',
				status: 'voicemail-left',
				seconds: 0,
				taskTitle: 'Call back Maria Lopez',
			}),
			media: {},
		},
		{
			record: record(frontDesk, 'call-fd-berlin', at(now, 40), {
				contactName: 'Lena Hoffmann',
				externalNumber: '+4930555012',
				timezone: 'Europe/Berlin',
				seconds: 35,
			}),
			recordingSeconds: 35,
			media: {
				transcript: dialogue('Front Desk', 'Lena Hoffmann', [
					'Northgate Dental Studio, good afternoon.',
					'Hello, I am calling from Berlin. I am visiting next month; do you treat visitors?',
					'Yes, we do. Shall I note your details for a booking?',
				]),
				summary: 'Lena Hoffmann, visiting from Berlin next month, asked whether visitors are treated.',
			},
		},
		{
			record: record(frontDesk, 'call-fd-noanswer', at(now, 44), {
				contactName: 'Grace Kim',
				externalNumber: '+12025550121',
				direction: 'outgoing',
				status: 'no-answer',
				seconds: 0,
				taskTitle: 'Remind Grace Kim of her check-up',
			}),
			media: {},
		},
		...routineCalls(now),
	];

	const confirm = 'Confirm tomorrow’s appointments';
	const schedulerCalls: DemoCall[] = [
		{
			record: record(scheduler, 'call-demo-2', at(now, 5), {
				contactName: 'Capital Dental Supply',
				externalNumber: '+12025550133',
				direction: 'outgoing',
				seconds: 96,
				taskTitle: 'Quotes for a new autoclave',
			}),
			media: {
				transcript: dialogue('Scheduler', 'Capital Dental Supply', [
					'Hello, I am calling for Northgate Dental Studio about a class B autoclave.',
					'We have one in stock for $4,250, delivered within 10 days.',
				]),
				summary: 'Capital Dental Supply quoted $4,250 for a class B autoclave, delivered within 10 days.',
			},
		},
		{
			record: record(scheduler, 'call-sch-2', at(now, 5.5), {
				contactName: 'MedEquip East',
				externalNumber: '+12025550134',
				direction: 'outgoing',
				status: 'no-answer',
				seconds: 0,
				taskTitle: 'Quotes for a new autoclave',
			}),
			media: {},
		},
		...patients.slice(0, 8).map(([contactName, externalNumber], index): DemoCall => {
			const who = contactName ?? 'Patient';
			const voicemail = index === 5;
			return {
				record: record(scheduler, `call-sch-${index + 3}`, at(now, 28 + index * 0.4), {
					...(contactName && { contactName }),
					externalNumber,
					direction: 'outgoing',
					seconds: voicemail ? 0 : 40 + index * 9,
					...(voicemail && { status: 'voicemail-left' }),
					taskTitle: confirm,
				}),
				...(index === 1 && { recordingSeconds: 25 }),
				media: voicemail
					? {}
					: {
							transcript: dialogue('Scheduler', who, [
								'Hello, this is Northgate Dental Studio confirming your appointment tomorrow.',
								index % 3 === 2 ? 'Could we move it to the afternoon?' : 'Yes, I will be there.',
								index % 3 === 2 ? 'I moved it to 15:00. See you then.' : 'Thank you, see you tomorrow.',
							]),
							summary: index % 3 === 2 ? `${who} moved tomorrow’s appointment to 15:00.` : `${who} confirmed tomorrow’s appointment.`,
						},
			};
		}),
	];
	return [...frontDeskCalls, ...schedulerCalls];
}

// Recordings are made once per process and stored once per database, however many demo
// accounts reference them.
const recordings = new Map<string, { hash: string; bytes: Buffer }>();

function demoRecording(db: DB, callId: string, seconds: number): string {
	const key = `${callId}:${seconds}`;
	let made = recordings.get(key);
	if (!made) {
		const bytes = synthesizeRecording(callId, seconds);
		made = { hash: storeBlob(db, bytes, 'audio/wav'), bytes };
		recordings.set(key, made);
	} else if (!hasBlob(db, made.hash)) {
		storeBlob(db, made.bytes, 'audio/wav');
	}
	return made.hash;
}

/** Writes the demo call history for one account (inside the caller's transaction). */
export function seedDemoCalls(db: DB, userId: string, now = Date.now()): void {
	for (const { record, recordingSeconds, media } of demoCallHistory(now)) {
		insertCall(db, userId, record);
		const recording = recordingSeconds ? demoRecording(db, record.id, recordingSeconds) : undefined;
		if (recording || media.transcript !== undefined || media.summary !== undefined) {
			setCallMedia(db, userId, record.id, { ...media, recording });
		}
	}
}
