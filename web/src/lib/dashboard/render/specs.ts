// Response specs the chat builds for a reply and for a choice question.
import { speedOptions, voicePresets } from '$lib/data/workspace';
import type { ChatQuestion } from '../chat/types';
import type { ResponseElement, ResponseSpec } from './catalog';

export const CHOICE_HINT = 'Or reply in your own words in the chat below.';

export function buildReplySpec(text: string, streaming = false): ResponseSpec {
	return {
		root: 'response',
		elements: { response: { type: 'Element', props: { kind: 'markdown', text, streaming } } }
	};
}

function isVoicePreset(choice: string): boolean {
	return (voicePresets as readonly string[]).includes(choice);
}

/** The speed option a choice names, by its label in any case or by its value. */
export function speedOptionFor(choice: string): { value: string; label: string } | undefined {
	const lower = choice.toLowerCase();
	return speedOptions.find((option) => option.label.toLowerCase() === lower || option.value === choice);
}

/** Whether a question's choices are voices or speeds, so the voice test box belongs beside it. */
export function offersVoicePreview(question: ChatQuestion): boolean {
	return question.choices.some((choice) => isVoicePreset(choice) || speedOptionFor(choice) !== undefined);
}

/** What a choice card's Listen button plays. */
export interface VoicePreview {
	voice: string;
	speed: string;
	text: string;
}

/**
 * The sample a `preview` action asks for: its voice, its own speed or else the speed chosen
 * in the voice test box, and the typed test sentence or else the question's own sentence.
 */
export function voicePreviewOf(
	params: Record<string, unknown>,
	chosen: { speed: string; sentence: string },
	question: ChatQuestion
): VoicePreview | null {
	if (typeof params.voice !== 'string') return null;
	return {
		voice: params.voice,
		speed: typeof params.speed === 'string' ? params.speed : chosen.speed,
		text: chosen.sentence || question.previewText || ''
	};
}

export function buildQuestionSpec(question: ChatQuestion, disabled: boolean, voice?: string): ResponseSpec {
	const options: string[] = [];
	const elements: Record<string, ResponseElement> = {
		question: { type: 'Element', props: { kind: 'choice-card' }, children: ['prompt', 'options', 'hint'] },
		prompt: { type: 'Element', props: { kind: 'heading', text: question.question } },
		options: { type: 'Element', props: { kind: 'options' }, children: options },
		hint: { type: 'Element', props: { kind: 'hint', text: CHOICE_HINT } }
	};
	question.choices.forEach((choice, index) => {
		const key = `choice-${index}`;
		elements[key] = {
			type: 'Element',
			props: { kind: 'button', text: choice, disabled },
			on: { press: { action: 'choose', params: { answer: choice } } }
		};
		const speed = speedOptionFor(choice);
		if (isVoicePreset(choice)) {
			elements[`${key}-preview`] = {
				type: 'Element',
				props: { kind: 'button', text: `Listen: ${choice}`, variant: 'secondary' },
				on: { press: { action: 'preview', params: { voice: choice } } }
			};
			options.push(`${key}-preview`);
		} else if (speed && voice) {
			elements[`${key}-preview`] = {
				type: 'Element',
				props: { kind: 'button', text: `Listen: ${speed.label}`, variant: 'secondary' },
				on: { press: { action: 'preview', params: { voice, speed: speed.value } } }
			};
			options.push(`${key}-preview`);
		}
		options.push(key);
	});
	return { root: 'question', elements };
}
