import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY } from '$lib/platform/dashboard-platform';
import { agent } from '../testing/fixtures';
import { CallBackend, FakeAudio, FakeSocket, installCallFakes, replyBody, textFrame } from '../testing/fake-call';
import type { CallSimulation } from './types';
import VoiceCallDialog from './VoiceCallDialog.svelte';

let fakes: ReturnType<typeof installCallFakes>;
let backend: CallBackend;

beforeAll(() => {
	// jsdom has no modal dialogs.
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});
beforeEach(() => {
	fakes = installCallFakes();
	backend = new CallBackend();
});
afterEach(() => {
	vi.useRealTimers();
	fakes.restore();
});

const alpha = agent('agent-alpha', { name: 'Alpha', color: 'var(--color-chart-1)' });

function open(simulation?: CallSimulation) {
	const onclose = vi.fn();
	const view = render(VoiceCallDialog, {
		props: { agent: alpha, simulation, onclose },
		context: new Map([[DASHBOARD_PLATFORM_KEY, { request: backend.request }]])
	});
	const dialog = view.container.ownerDocument.querySelector('dialog.voice-call') as HTMLDialogElement;
	return { ...view, dialog, onclose };
}

const status = () => document.querySelector('.call-status')?.textContent;
const caption = () => document.querySelector('.call-caption')?.textContent;

async function connected() {
	await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(1));
	FakeSocket.last.open();
	await vi.waitFor(() => expect(status()).toBe('Listening'));
}

describe('the call dialog', () => {
	it('opens as a modal named after the agent, in the agent’s colour, connecting', async () => {
		const { dialog } = open();
		expect(dialog.open).toBe(true);
		expect(screen.getByRole('dialog', { name: 'Alpha' })).toBe(dialog);
		expect(dialog.style.getPropertyValue('--call-color')).toBe('var(--color-chart-1)');
		expect(dialog.querySelector('.call-kind')?.textContent).toBe('In-app call');
		expect([status(), caption(), dialog.querySelector('.call-time')?.textContent]).toEqual(['Connecting…', 'Getting your conversation ready', '00:00']);
		expect(dialog.querySelectorAll('.voice-bars span')).toHaveLength(5);
		expect(screen.getByRole('button', { name: 'Interrupt assistant' })).toBeDisabled();
		await connected();
		expect(caption()).toBe('Go ahead. I’m here to help.');
		expect(dialog.querySelector('.call-orbit')?.className).toContain('active');
	});

	it.each([
		{ simulation: { direction: 'inbound' } as const, kind: 'Simulated inbound call' },
		{ simulation: { direction: 'outbound', purpose: 'Book' } as const, kind: 'Simulated outbound call' }
	])('names a simulated call: $kind', ({ simulation, kind }) => {
		const { dialog } = open(simulation);
		expect(dialog.querySelector('.call-kind')?.textContent).toBe(kind);
	});

	it('follows the call through its states, with mute, interrupt and the caption', async () => {
		const { dialog } = open();
		await connected();
		const mute = screen.getByRole('button', { name: 'Mute microphone' });
		await fireEvent.click(mute);
		const unmute = screen.getByRole('button', { name: 'Unmute microphone' });
		expect([status(), unmute.getAttribute('aria-pressed'), unmute.textContent?.trim(), unmute.className]).toEqual(['Microphone muted', 'true', 'Unmute', 'call-control muted']);
		expect(fakes.microphone.track.enabled).toBe(false);
		expect(screen.getByRole('button', { name: 'Interrupt assistant' })).toBeDisabled();

		const reply = replyBody();
		backend.answer('reply', reply.response);
		FakeSocket.last.receive({ channel: { alternatives: [{ transcript: 'heard while muted' }] }, is_final: true, speech_final: true });
		await fireEvent.click(unmute);
		FakeSocket.last.receive({ channel: { alternatives: [{ transcript: 'When do you open?' }] }, is_final: true, speech_final: true });
		await vi.waitFor(() => expect(status()).toBe('Thinking…'));
		expect(caption()).toBe('When do you open?');
		expect(screen.getByRole('button', { name: 'Interrupt assistant' })).toBeEnabled();
		await fireEvent.click(screen.getByRole('button', { name: 'Mute microphone' }));
		reply.write(textFrame('At nine. Every day.'));
		await vi.waitFor(() => expect(status()).toBe('Speaking')); // muted, but speaking reads "Speaking"
		expect(dialog.querySelector('.call-orbit')?.className).toContain('speaking');
		expect(dialog.querySelector('.voice-bars')?.className).toContain('speaking');
		expect(caption()).toBe('At nine. Every day.');

		await fireEvent.click(screen.getByRole('button', { name: 'Interrupt assistant' }));
		expect(status()).toBe('Microphone muted');
		expect(caption()).toBe('At nine. Every day.');
		expect(FakeAudio.speech[0].paused).toBe(true);
	});

	it('counts whole seconds of the call only once it is connected', async () => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		const { dialog } = open();
		vi.advanceTimersByTime(3_000);
		expect(dialog.querySelector('.call-time')?.textContent).toBe('00:00');
		await connected();
		vi.advanceTimersByTime(65_000);
		await vi.waitFor(() => expect(dialog.querySelector('.call-time')?.textContent).toBe('01:05'));
	});

	it('shows a failure over the caption, ended, with the way back', async () => {
		const { onclose } = open();
		await connected();
		FakeSocket.last.receive({ type: 'Error' });
		await vi.waitFor(() => expect(status()).toBe('Call ended'));
		expect(caption()).toBe('Speech recognition failed. Please start a new call.');
		expect(screen.queryByRole('button', { name: 'End call' })).toBeNull();
		await fireEvent.click(screen.getByRole('button', { name: 'Back to conversation' }));
		expect(onclose).toHaveBeenCalledOnce();
	});

	it('ends the call with the end button; Escape and unmounting end it too', async () => {
		const first = open();
		await connected();
		await fireEvent.click(screen.getByRole('button', { name: 'End call' }));
		expect(first.onclose).toHaveBeenCalledOnce();
		expect(fakes.microphone.track.readyState).toBe('ended');
		first.unmount();

		fakes.microphone.track.readyState = 'live';
		const second = open();
		await vi.waitFor(() => expect(FakeSocket.instances).toHaveLength(2));
		await fireEvent(second.dialog, new Event('cancel', { cancelable: true }));
		expect(second.onclose).toHaveBeenCalled();
		second.unmount();
		expect(fakes.microphone.track.readyState).toBe('ended');
		expect(FakeSocket.last.closeCalls).toBe(1);
	});
});
