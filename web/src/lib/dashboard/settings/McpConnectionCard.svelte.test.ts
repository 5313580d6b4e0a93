import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import McpConnectionCard from './McpConnectionCard.svelte';
import { buildMcpSetupPrompt, mcpServerUrl, mcpSetupPrompt } from './mcp';
import { fakeSettingsPlatform, platformContext, type FakeSettingsPlatform } from './testing/fake-platform';

let platform: FakeSettingsPlatform;
let writeText: ReturnType<typeof vi.fn>;

function show(props: { showGuide?: boolean; showLabel?: boolean } = {}) {
	platform = fakeSettingsPlatform();
	return render(McpConnectionCard, { props, context: platformContext(platform) });
}

const urlButton = () => document.querySelector('.url-copy-button') as HTMLButtonElement;
const promptButton = () => document.querySelector('.prompt-button') as HTMLButtonElement;
const status = () => document.querySelector('.copy-status')?.textContent;
const promptFeedback = () => promptButton().querySelector('.button-feedback')?.textContent ?? '';
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
	vi.useFakeTimers();
	writeText = vi.fn(async (_text: string) => {});
	Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
});
afterEach(() => vi.useRealTimers());

describe('the setup texts', () => {
	it('are the build setting and the two-line prompt naming the setup page on the website host', () => {
		expect(mcpServerUrl).toBe('https://mcp.tolvaris.test/mcp');
		expect(mcpSetupPrompt).toBe(buildMcpSetupPrompt(mcpServerUrl, 'http://127.0.0.1:8787'));
		expect(buildMcpSetupPrompt('https://mcp.example.com/mcp', 'https://www.example.com').split('\n')).toEqual([
			'Help me connect Tolvaris to this AI app using its remote MCP server: https://mcp.example.com/mcp',
			'Use OAuth and guide me through adding the server and signing into Tolvaris. If you cannot create the connection yourself, ' +
				'show me where to enter the URL in this app. The URL above is the server endpoint; www.example.com/mcp is only the setup ' +
				'webpage. Do not say it is connected until you can show my Tolvaris account and assistants.'
		]);
	});
});

describe('copying', () => {
	it('confirms a URL copy for 2 s after the last one, with the check icon and the status line', async () => {
		show();
		await fireEvent.click(urlButton());
		await settle();
		expect(writeText).toHaveBeenCalledWith('https://mcp.tolvaris.test/mcp');
		expect(urlButton().getAttribute('aria-label')).toBe('Copied!');
		expect(urlButton().title).toBe('Copied!');
		expect(urlButton().querySelector('.button-feedback')?.textContent).toBe('Copied!');
		expect(urlButton().querySelector('[data-icon], svg')?.classList.contains('lucide-check')).toBe(true);
		expect(urlButton().querySelector('.button-text')?.classList.contains('concealed')).toBe(true);
		expect(status()).toBe('Copied!');

		// A second copy within the 2 s keeps the feedback for 2 s after it.
		await vi.advanceTimersByTimeAsync(1500);
		await fireEvent.click(urlButton());
		await vi.advanceTimersByTimeAsync(1999);
		expect(status()).toBe('Copied!');
		await vi.advanceTimersByTimeAsync(1);
		expect(urlButton().getAttribute('aria-label')).toBe('Copy URL');
		expect(urlButton().querySelector('.button-feedback')).toBeNull();
		expect(urlButton().querySelector('svg')?.classList.contains('lucide-copy')).toBe(true);
		expect(status()).toBe('');
	});

	it('clears each kind on its own timer', async () => {
		show();
		await fireEvent.click(urlButton());
		await vi.advanceTimersByTimeAsync(1500);
		await fireEvent.click(promptButton());
		await settle();
		expect(writeText).toHaveBeenLastCalledWith(mcpSetupPrompt);
		await vi.advanceTimersByTimeAsync(500);
		expect(status()).toBe('');
		expect(promptFeedback()).toBe('Copied!');
		await vi.advanceTimersByTimeAsync(1500);
		expect(promptFeedback()).toBe('');
	});

	it('opens the prompt to select by hand when the clipboard refuses it; the URL only says so', async () => {
		writeText.mockRejectedValue(new DOMException('Denied', 'NotAllowedError'));
		show();
		await fireEvent.click(urlButton());
		await settle();
		expect(urlButton().getAttribute('aria-label')).toBe('Select text to copy');
		expect(screen.queryByRole('textbox', { name: 'Connection setup prompt' })).toBeNull();

		await fireEvent.click(promptButton());
		await settle();
		expect(promptFeedback()).toBe('Select text to copy');
		const prompt = screen.getByRole('textbox', { name: 'Connection setup prompt' }) as HTMLTextAreaElement;
		expect(prompt.value).toBe(mcpSetupPrompt);
		expect(screen.getByRole('button', { name: 'Hide setup prompt' }).getAttribute('aria-expanded')).toBe('true');
	});

	it('leaves no timer behind when the card goes while feedback shows', async () => {
		const { unmount } = show();
		await fireEvent.click(urlButton());
		await fireEvent.click(promptButton());
		await settle();
		expect(vi.getTimerCount()).toBe(2);
		unmount();
		expect(vi.getTimerCount()).toBe(0);
	});
});

describe('the card', () => {
	it('shows the label and no Guide by default; with showGuide the Guide opens the website page', async () => {
		show();
		expect(screen.getByText('MCP server URL', { selector: 'label' })).toBeTruthy();
		expect(screen.queryByRole('link', { name: 'Guide' })).toBeNull();

		document.body.innerHTML = '';
		show({ showGuide: true, showLabel: false });
		expect(screen.queryByText('MCP server URL', { selector: 'label' })).toBeNull();
		expect(screen.getByRole('textbox', { name: 'MCP server URL' })).toBeTruthy();
		const guide = screen.getByRole('link', { name: 'Guide' }) as HTMLAnchorElement;
		expect(guide.href).toBe('https://website.test/mcp');
		const click = new MouseEvent('click', { bubbles: true, cancelable: true });
		guide.dispatchEvent(click);
		expect(click.defaultPrevented).toBe(true);
		expect(platform.openExternal).toHaveBeenCalledWith('/mcp');
	});

	it('toggles the prompt', async () => {
		show();
		const toggle = screen.getByRole('button', { name: 'Show setup prompt' });
		expect(toggle.getAttribute('aria-expanded')).toBe('false');
		await fireEvent.click(toggle);
		expect(screen.getByRole('textbox', { name: 'Connection setup prompt' })).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Hide setup prompt' }));
		expect(screen.queryByRole('textbox', { name: 'Connection setup prompt' })).toBeNull();
	});
});
