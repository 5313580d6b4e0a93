import { render } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const engine = vi.hoisted(() => ({ playSound: vi.fn(), playSoundPhase: vi.fn(), setSoundEnabled: vi.fn(), setSoundVolume: vi.fn() }));
vi.mock('./index', async (original) => ({ ...(await original<typeof import('./index')>()), ...engine }));

const { default: SoundEffects } = await import('./SoundEffects.svelte');

beforeEach(() => {
	for (const mock of Object.values(engine)) mock.mockClear();
	document.body.innerHTML = '<button id="plain">Save</button><button data-tamsoli-close id="cued">Dismiss</button>';
});

describe('SoundEffects', () => {
	it('sets a quarter volume and enables sound at mount, disables and stops listening at unmount', () => {
		const view = render(SoundEffects);
		expect(engine.setSoundVolume).toHaveBeenCalledWith(0.25);
		expect(engine.setSoundEnabled).toHaveBeenLastCalledWith(true);
		expect(engine.setSoundVolume.mock.invocationCallOrder[0]).toBeLessThan(engine.setSoundEnabled.mock.invocationCallOrder[0]);
		document.getElementById('cued')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
		expect(engine.playSoundPhase).toHaveBeenCalledTimes(1);
		view.unmount();
		expect(engine.setSoundEnabled).toHaveBeenLastCalledWith(false);
		document.getElementById('cued')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
		expect(engine.playSoundPhase).toHaveBeenCalledTimes(1);
	});

	it('gives scripted clicks and changes no default cue', () => {
		render(SoundEffects);
		document.getElementById('plain')!.click();
		document.getElementById('plain')!.dispatchEvent(new Event('change', { bubbles: true }));
		expect(engine.playSound).not.toHaveBeenCalled();
	});
});
