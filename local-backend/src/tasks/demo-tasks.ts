// The demo account's call tasks and follow-ups on both agents: groups in every state and
// category, targets in every state that needs no live call, a finished quotes task whose
// quotes and availabilities compare, one whose calls all failed, and follow-ups of every kind.
import type { DB } from '../db.ts';
import { confirmedTime, insertFollowUp, insertGroup, type ItemScript, type StoredFollowUp, type StoredGroup, type StoredItem } from './store.ts';

const frontDesk = 'agent-front-desk';
const scheduler = 'agent-scheduler';
const timezone = 'America/New_York';

function hoursFrom(now: number, hours: number): string {
	return new Date(now + hours * 3600_000).toISOString();
}

/** A whole hour in UTC some days ahead, as a confirmed availability. */
function dayAt(now: number, days: number, hour: number): string {
	const date = new Date(now);
	return confirmedTime(new Date(Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate() + days, hour)));
}

type Target = Pick<StoredItem, 'contactName' | 'externalNumber' | 'status'> & Partial<StoredItem>;

function targets(groupId: string, purpose: string, list: Target[]): StoredItem[] {
	return list.map((target, position) => ({
		id: `${groupId}-item-${position + 1}`,
		position,
		purpose,
		alertRequested: false,
		holdSeconds: 0,
		...target,
	}));
}

const answers = (notes: string, fields: Partial<ItemScript> = {}): ItemScript => ({ outcome: 'completed', notes, ...fields });

export function demoGroups(now = Date.now()): { agentId: string; group: StoredGroup }[] {
	const group = (fields: Omit<StoredGroup, 'totalSteps' | 'createdAt'>, ageHours: number): StoredGroup => ({
		...fields,
		totalSteps: fields.items.length,
		createdAt: hoursFrom(now, -ageHours),
	});
	return [
		{
			agentId: frontDesk,
			group: group(
				{
					id: 'group-fd-reminders',
					title: 'Check-up reminders for March',
					status: 'running',
					category: 'reminder',
					goal: 'Remind the patients due for a check-up in March and offer them a time.',
					items: targets('group-fd-reminders', 'Remind of the check-up and offer a time.', [
						{ contactName: 'Peter Novak', externalNumber: '+12025550153', status: 'completed', outcomeNotes: 'Booked for Thursday at 10:00.' },
						{ contactName: 'Grace Kim', externalNumber: '+12025550121', status: 'missed', outcomeNotes: 'No answer.' },
						{ contactName: 'Aisha Khan', externalNumber: '+12025550175', status: 'queued', script: answers('Booked for next Tuesday at 15:30.', { hold: true }) },
						{ contactName: 'Daniel Ortiz', externalNumber: '+12025550176', status: 'queued', script: { outcome: 'voicemail-left' } },
					]),
				},
				1,
			),
		},
		{
			agentId: frontDesk,
			group: group(
				{
					id: 'group-fd-open-day',
					title: 'Invite patients to the open day',
					status: 'queued',
					category: 'outreach',
					goal: 'Invite last year’s new patients to the open day and note who comes.',
					location: 'Northgate Dental Studio',
					scheduledAt: dayAt(now, 1, 15),
					items: targets('group-fd-open-day', 'Invite to the open day on Saturday.', [
						{ contactName: 'Lena Hoffmann', externalNumber: '+4930555012', status: 'queued' },
						{ contactName: 'Sofia Rossi', externalNumber: '+12025550178', status: 'queued' },
						{ contactName: 'Tom Becker', externalNumber: '+12025550112', status: 'queued' },
					]),
				},
				2,
			),
		},
		{
			agentId: frontDesk,
			group: group(
				{
					id: 'group-fd-chairs',
					title: 'Quotes for two treatment chairs',
					status: 'completed',
					category: 'quotes',
					goal: 'Get quotes for two treatment chairs, installed, and the earliest installation date.',
					location: 'Washington, DC',
					items: targets('group-fd-chairs', 'Ask for a quote for two chairs and the installation date.', [
						{
							contactName: 'Capitol Dental Furniture',
							externalNumber: '+12025550141',
							status: 'completed',
							priceQuote: '$2,950',
							availability: dayAt(now, 4, 14),
							dtmfDigits: '2',
							holdSeconds: 42,
							outcomeNotes: 'Installation included.',
						},
						{
							contactName: 'Potomac Clinic Supply',
							externalNumber: '+12025550142',
							status: 'completed',
							priceQuote: '$3,400',
							availability: dayAt(now, 2, 10),
							outcomeNotes: 'Price includes a five-year warranty.',
						},
						{
							contactName: 'Union Medical Interiors',
							externalNumber: '+12025550144',
							status: 'voicemail-left',
							outcomeNotes: 'Left a voicemail asking for a written quote.',
							script: { outcome: 'voicemail-left', retry: answers('Quoted on the second call.', { priceQuote: '$3,150' }) },
						},
					]),
				},
				26,
			),
		},
		{
			agentId: frontDesk,
			group: group(
				{
					id: 'group-fd-invoices',
					title: 'Chase unpaid invoices',
					status: 'failed',
					category: 'invoice',
					goal: 'Remind two patients of their unpaid invoices and offer a payment plan.',
					unfinishedWork: 'Neither call went through. Check the numbers on the invoices before trying again.',
					items: targets('group-fd-invoices', 'Remind of the unpaid invoice.', [
						{ contactName: 'Mark Ellis', externalNumber: '+12025550181', status: 'failed', outcomeNotes: 'The number is not in service.' },
						{ contactName: 'Nora Hale', externalNumber: '+12025550182', status: 'failed', outcomeNotes: 'The line was busy three times.' },
					]),
				},
				50,
			),
		},
		{
			agentId: frontDesk,
			group: group(
				{
					id: 'group-fd-technician',
					title: 'Book a technician for the X-ray unit',
					status: 'cancelled',
					category: 'appointment',
					goal: 'Book the yearly service of the X-ray unit before the end of the month.',
					items: targets('group-fd-technician', 'Ask for a service visit this month.', [
						{ contactName: 'RayTech Service', externalNumber: '+12025550183', status: 'missed', outcomeNotes: 'No answer.' },
						{ contactName: 'Imaging Care DC', externalNumber: '+12025550184', status: 'cancelled' },
					]),
				},
				72,
			),
		},
		{
			agentId: scheduler,
			group: group(
				{
					id: 'group-demo-1',
					title: 'Quotes for a new autoclave',
					status: 'awaiting-followup',
					category: 'quotes',
					goal: 'Get price quotes for a class B autoclave delivered this month.',
					location: 'Washington, DC',
					unfinishedWork: 'MedEquip East did not answer. A follow-up is open to call back.',
					followUpId: 'followup-sch-medequip',
					items: targets('group-demo-1', 'Ask for a quote and delivery date.', [
						{
							id: 'item-demo-1',
							contactName: 'Capital Dental Supply',
							externalNumber: '+12025550133',
							status: 'completed',
							priceQuote: '$4,250.00',
							holdSeconds: 35,
							outcomeNotes: 'Can deliver within 10 days.',
						},
						{
							id: 'item-demo-2',
							contactName: 'MedEquip East',
							externalNumber: '+12025550134',
							status: 'missed',
							outcomeNotes: 'No answer.',
							script: { outcome: 'missed', retry: answers('Reached on the second try.', { priceQuote: '$3,980.00', hold: true }) },
						},
					]),
				},
				6,
			),
		},
		{
			agentId: scheduler,
			group: group(
				{
					id: 'group-sch-confirm',
					title: 'Confirm next week’s appointments',
					status: 'paused',
					category: 'appointment',
					goal: 'Confirm every appointment booked for next week.',
					items: targets('group-sch-confirm', 'Confirm the appointment time.', [
						{ contactName: 'Sofia Rossi', externalNumber: '+12025550178', status: 'completed', outcomeNotes: 'Confirmed Monday at 9:00.' },
						{ contactName: 'Ben Carter', externalNumber: '+12025550185', status: 'voicemail-left', outcomeNotes: 'Left a voicemail.' },
						{ contactName: 'Olivia Chen', externalNumber: '+12025550186', status: 'retry-scheduled', outcomeNotes: 'Busy; calling again.' },
						{ contactName: 'Tom Becker', externalNumber: '+12025550112', status: 'queued' },
					]),
				},
				3,
			),
		},
		{
			agentId: scheduler,
			group: group(
				{
					id: 'group-sch-feedback',
					title: 'Ask about treatment feedback',
					status: 'completed',
					category: 'customer-service',
					goal: 'Ask last week’s patients how their treatment went.',
					items: targets('group-sch-feedback', 'Ask how the treatment went.', [
						{ contactName: 'Maria Lopez', externalNumber: '+12025550187', status: 'completed', outcomeNotes: 'Happy with the crown; no pain.' },
						{ contactName: 'Peter Novak', externalNumber: '+12025550153', status: 'completed', outcomeNotes: 'Would like a reminder before his next visit.' },
					]),
				},
				30,
			),
		},
	];
}

export function demoFollowUps(now = Date.now()): { agentId: string; version: number; followUp: StoredFollowUp }[] {
	const followUp = (agentId: string, fields: Omit<StoredFollowUp, 'createdAt' | 'timezone' | 'urgentFlagged'> & Partial<StoredFollowUp>, ageHours: number, version = 1) => ({
		agentId,
		version,
		followUp: { timezone, urgentFlagged: false, createdAt: hoursFrom(now, -ageHours), ...fields },
	});
	return [
		followUp(
			frontDesk,
			{
				id: 'followup-demo-1',
				category: 'callback',
				status: 'open',
				actionStatus: 'awaiting-callback',
				desiredAt: hoursFrom(now, 20),
				contactName: 'Maria Lopez',
				externalNumber: '+12025550187',
			},
			26,
		),
		followUp(
			frontDesk,
			{
				id: 'followup-fd-booking',
				category: 'booking-approval',
				status: 'open',
				actionStatus: 'awaiting-approval',
				desiredAt: dayAt(now, 1, 14),
				contactName: 'Tom Becker',
				externalNumber: '+12025550112',
			},
			15,
		),
		followUp(
			frontDesk,
			{
				id: 'followup-fd-kim',
				category: 'callback',
				status: 'open',
				actionStatus: 'callback-requested',
				urgentFlagged: true,
				taskGroupTitle: 'Check-up reminders for March',
				contactName: 'Grace Kim',
				externalNumber: '+12025550121',
				callbackCallId: 'call-fd-noanswer',
			},
			1,
		),
		followUp(
			frontDesk,
			{
				id: 'followup-fd-novak',
				category: 'callback',
				status: 'open',
				actionStatus: 'callback-placed',
				contactName: 'Peter Novak',
				externalNumber: '+12025550153',
				callbackStatus: 'completed',
				callbackCallId: 'call-fd-silent',
			},
			30,
			2,
		),
		followUp(
			frontDesk,
			{
				id: 'followup-fd-complaint',
				category: 'complaint',
				status: 'open',
				actionStatus: 'needs-review',
				urgentFlagged: true,
				contactName: 'Linda Park',
				externalNumber: '+12025550177',
			},
			4,
		),
		followUp(
			frontDesk,
			{
				id: 'followup-fd-message',
				category: 'message',
				status: 'completed',
				actionStatus: 'passed-on',
				desiredAt: hoursFrom(now, -30),
				timezone: 'Europe/Berlin',
				contactName: 'Lena Hoffmann',
				externalNumber: '+4930555012',
			},
			40,
			2,
		),
		followUp(
			scheduler,
			{
				id: 'followup-sch-medequip',
				category: 'callback',
				status: 'open',
				actionStatus: 'awaiting-callback',
				taskGroupTitle: 'Quotes for a new autoclave',
				contactName: 'MedEquip East',
				externalNumber: '+12025550134',
			},
			5,
		),
		followUp(
			scheduler,
			{
				id: 'followup-sch-review',
				category: 'booking-review',
				status: 'open',
				actionStatus: 'outcome-unconfirmed',
				taskGroupTitle: 'Confirm next week’s appointments',
				desiredAt: dayAt(now, 2, 13),
				contactName: 'Sofia Rossi',
				externalNumber: '+12025550178',
			},
			3,
		),
		followUp(
			scheduler,
			{
				id: 'followup-sch-order',
				category: 'order-request',
				status: 'open',
				actionStatus: 'awaiting-stock-check',
				externalNumber: '+12025550179',
			},
			8,
			3,
		),
	];
}

/** Writes the demo tasks for one account (inside the caller's transaction). */
export function seedDemoTasks(db: DB, userId: string, now = Date.now()): void {
	for (const { agentId, group } of demoGroups(now)) insertGroup(db, userId, agentId, group);
	for (const { agentId, version, followUp } of demoFollowUps(now)) insertFollowUp(db, userId, agentId, followUp, version);
}
