// In-app voice calls in Chromium: a fake microphone plays a generated tone, the stand-in's
// recognition script says the caller's words, and the scripted agent answers.
import { expect, type Page } from '@playwright/test';
import { backendUrl, demoUser, signIn, testWithMicrophone, toneWav } from './support';

const test = testWithMicrophone(toneWav(220, 2, 6_000));

const frontDesk = 'agent-front-desk';

const said = (transcript: string, isFinal = true, speechFinal = isFinal) => ({
	type: 'Results',
	channel: { alternatives: [{ transcript }] },
	is_final: isFinal,
	speech_final: speechFinal
});

async function dev(path: string, body: Record<string, unknown>): Promise<void> {
	const response = await fetch(backendUrl(path), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
	expect(response.status, await response.text()).toBe(200);
}

/** The recognition script of the account's calls; on an open call it starts at once. */
const recognition = (email: string, steps: unknown[]) => dev('/dev/calls/recognition', { email, steps });

interface SeenCall {
	simulation: unknown;
	socket: { chunks: number; bytes: number; keepAlives: number; container: string | null; closedAt: number | null };
	replies: { messages: { role: string; content: string }[]; startedAt: number; endedAt: number | null; aborted: boolean }[];
	speaks: { text: string; at: number }[];
}

async function lastCall(email: string): Promise<SeenCall | null> {
	const response = await fetch(backendUrl(`/dev/calls/last?email=${encodeURIComponent(email)}`));
	return response.ok ? ((await response.json()) as SeenCall) : null;
}

/** Keeps the streams the page opens, and every status the call screen shows. */
async function watchCall(page: Page): Promise<void> {
	await page.addInitScript(() => {
		const record = window as unknown as { callStreams: MediaStream[]; callStatuses: string[] };
		record.callStreams = [];
		record.callStatuses = [];
		const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
		navigator.mediaDevices.getUserMedia = async (constraints) => {
			const stream = await open(constraints);
			record.callStreams.push(stream);
			return stream;
		};
		new MutationObserver(() => {
			const status = document.querySelector('dialog.voice-call .call-status')?.textContent ?? null;
			if (status !== null && record.callStatuses.at(-1) !== status) record.callStatuses.push(status);
		}).observe(document, { subtree: true, childList: true, characterData: true });
	});
}

const microphone = (page: Page) =>
	page.evaluate(() =>
		(window as unknown as { callStreams: MediaStream[] }).callStreams.flatMap((stream) => stream.getAudioTracks()).map((track) => ({ enabled: track.enabled, state: track.readyState }))
	);

async function startCall(page: Page, entry: 'In-app call' | 'Simulate inbound call' | 'Simulate outbound call'): Promise<void> {
	await page.getByRole('button', { name: 'Call options' }).click();
	await page.getByRole('menuitem', { name: entry }).click();
}

const callDialog = (page: Page) => page.locator('dialog.voice-call');
const status = (page: Page) => callDialog(page).locator('.call-status');
const caption = (page: Page) => callDialog(page).locator('.call-caption');

test.describe('in-app voice calls', () => {
	test('an in-app call through every state: the first sentence spoken early, audio and keep-alives sent, Escape frees the microphone', async ({ page }) => {
		const { email, password } = await demoUser();
		await recognition(email, [
			{ afterChunks: 5, message: said('When are', false) },
			{ afterChunks: 3, message: said('When are you open?') }
		]);
		await watchCall(page);
		await page.clock.install();
		const statusChecks: string[] = [];
		page.on('request', (request) => {
			if (request.url().endsWith('/app/call') && request.postData()?.includes('simulation-status')) statusChecks.push(request.postData()!);
		});
		await signIn(page, email, password);
		await startCall(page, 'In-app call');

		await expect(callDialog(page)).toBeVisible();
		await expect(page.getByRole('dialog', { name: 'Front Desk' })).toHaveCount(1);
		await expect(callDialog(page).locator('.call-kind')).toHaveText('In-app call');
		await expect(status(page)).toHaveText('Speaking', { timeout: 15_000 });
		await expect(status(page)).toHaveText('Listening', { timeout: 15_000 });
		await expect(caption(page)).toHaveText('Go ahead. I’m here to help.');
		expect(await page.evaluate(() => (window as unknown as { callStatuses: string[] }).callStatuses)).toEqual([
			'Connecting…',
			'Listening',
			'Thinking…',
			'Speaking',
			'Listening'
		]);

		const seen = (await lastCall(email))!;
		expect(seen.replies.map((reply) => reply.messages)).toEqual([[{ role: 'user', content: 'When are you open?' }]]);
		expect(seen.speaks.map((speak) => speak.text)).toEqual(['We are open from nine to five on weekdays.', 'On Saturdays we open from ten until two.']);
		expect(seen.speaks[0].at).toBeLessThan(seen.replies[0].endedAt!);
		expect(seen.socket.container).toBe('webm');
		expect(seen.socket.chunks).toBeGreaterThan(8);
		expect(statusChecks).toEqual([]);

		await page.clock.fastForward(5_000);
		await expect.poll(async () => (await lastCall(email))?.socket.keepAlives).toBeGreaterThanOrEqual(1);

		await callDialog(page).getByRole('button', { name: 'Mute microphone' }).click();
		await expect(status(page)).toHaveText('Microphone muted');
		expect(await microphone(page)).toEqual([{ enabled: false, state: 'live' }]);

		await page.keyboard.press('Escape');
		await expect(callDialog(page)).toHaveCount(0);
		expect(await microphone(page)).toEqual([{ enabled: false, state: 'ended' }]);
		await expect.poll(async () => (await lastCall(email))?.socket.closedAt).toBeGreaterThan(0);
	});

	test('interrupting the agent stops its speech, drops the rest of its reply and gives the microphone back', async ({ page }) => {
		const { email, password } = await demoUser();
		await recognition(email, [{ afterChunks: 3, message: said('Tell me a story') }]);
		await watchCall(page);
		await signIn(page, email, password);
		await startCall(page, 'In-app call');
		await expect(status(page)).toHaveText('Speaking', { timeout: 15_000 });
		expect(await microphone(page)).toEqual([{ enabled: false, state: 'live' }]);

		await callDialog(page).getByRole('button', { name: 'Interrupt assistant' }).click();
		await expect(status(page)).toHaveText('Listening');
		await expect(callDialog(page).getByRole('button', { name: 'Interrupt assistant' })).toBeDisabled();
		await expect(caption(page)).toContainText('Let me tell you how our first day went');
		expect(await microphone(page)).toEqual([{ enabled: true, state: 'live' }]);

		// The next turn carries the cut-off reply, and nothing of the old one is spoken first.
		await recognition(email, [{ message: said('When are you open?') }]);
		await expect.poll(async () => (await lastCall(email))?.speaks.length, { timeout: 15_000 }).toBe(2);
		const seen = (await lastCall(email))!;
		expect(seen.speaks.map((speak) => speak.text)).toEqual([expect.stringMatching(/^Let me tell you/), 'We are open from nine to five on weekdays.']);
		expect(seen.replies[1].messages.map((message) => message.role)).toEqual(['user', 'assistant', 'user']);
		expect(seen.replies[1].messages[1].content).toMatch(/^Let me tell you how our first day went/);
		await callDialog(page).getByRole('button', { name: 'End call' }).click();
		await expect(callDialog(page)).toHaveCount(0);
	});

	test('a simulated inbound call opens with the agent, and the agent ends it', async ({ page }) => {
		const { email, password } = await demoUser();
		await recognition(email, []);
		await signIn(page, email, password);
		await startCall(page, 'Simulate inbound call');
		await expect(callDialog(page).locator('.call-kind')).toHaveText('Simulated inbound call');
		await expect(status(page)).toHaveText('Speaking', { timeout: 15_000 });
		await expect(caption(page)).toHaveText('Thank you for calling, this is Front Desk. How can I help you today?');
		await expect(status(page)).toHaveText('Listening', { timeout: 15_000 });
		const opened = (await lastCall(email))!;
		expect(opened.simulation).toEqual({ direction: 'inbound' });
		expect(opened.replies[0].messages).toEqual([{ role: 'user', content: '[Call connected]' }]);

		await recognition(email, [{ message: said('Okay, goodbye') }]);
		await expect(status(page)).toHaveText('Call ended', { timeout: 15_000 });
		// The agent's last words stay on screen.
		await expect(caption(page)).toHaveText('Thanks for calling, goodbye!');
		await expect(callDialog(page).getByRole('button', { name: 'End call' })).toHaveCount(0);
		await callDialog(page).getByRole('button', { name: 'Back to conversation' }).click();
		await expect(callDialog(page)).toHaveCount(0);
		expect((await lastCall(email))!.speaks.map((speak) => speak.text)).toEqual([
			'Thank you for calling, this is Front Desk.',
			'How can I help you today?',
			'Thanks for calling, goodbye!'
		]);
	});

	test('a simulated outbound call asks for its purpose, then calls with it', async ({ page }) => {
		const { email, password } = await demoUser();
		await recognition(email, []);
		await signIn(page, email, password);
		await startCall(page, 'Simulate outbound call');
		const form = page.locator('form.simulation-setup');
		await expect(form.getByLabel('What should Front Desk do on this call?')).toBeFocused();
		await expect(callDialog(page)).toHaveCount(0);
		await page.keyboard.type('  Confirm the Friday cleaning  ');
		await form.getByRole('button', { name: 'Start simulated outbound call' }).click();

		await expect(form).toHaveCount(0);
		await expect(callDialog(page).locator('.call-kind')).toHaveText('Simulated outbound call');
		await expect(caption(page)).toHaveText("Hello, this is Front Desk. I'm calling about Confirm the Friday cleaning.", { timeout: 15_000 });
		expect((await lastCall(email))!.simulation).toEqual({ direction: 'outbound', purpose: 'Confirm the Friday cleaning' });
		await callDialog(page).getByRole('button', { name: 'End call' }).click();
		await expect(callDialog(page)).toHaveCount(0);
	});

	test('an agent without knowledge asks for knowledge first instead of simulating', async ({ page }) => {
		const { email, password } = await demoUser();
		await dev('/dev/calls/knowledge', { email, agentId: frontDesk, hasKnowledge: false });
		await signIn(page, email, password);
		await startCall(page, 'Simulate inbound call');
		const dialog = page.getByRole('dialog', { name: 'Create knowledge first' });
		await expect(dialog).toBeVisible();
		await expect(dialog).toContainText('Add knowledge for this assistant before simulating a call.');
		await expect(callDialog(page)).toHaveCount(0);
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		await expect(dialog).toHaveCount(0);
		expect(await lastCall(email)).toBeNull();
	});

	test('a recognition error and a broken reply end the call with their texts', async ({ page }) => {
		const { email, password } = await demoUser();
		await recognition(email, [{ afterChunks: 3, message: { type: 'Error' } }]);
		await signIn(page, email, password);
		await startCall(page, 'In-app call');
		await expect(caption(page)).toHaveText('Speech recognition failed. Please start a new call.', { timeout: 15_000 });
		await expect(status(page)).toHaveText('Call ended');
		await callDialog(page).getByRole('button', { name: 'Back to conversation' }).click();

		await recognition(email, [{ afterChunks: 3, message: said('Give me a broken one') }]);
		await startCall(page, 'In-app call');
		await expect(caption(page)).toHaveText('Invalid call response stream.', { timeout: 15_000 });
		await expect(status(page)).toHaveText('Call ended');
	});
});
