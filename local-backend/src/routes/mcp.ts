// GET /mcp: the website's setup page for connecting an AI app to the workspace. The MCP server
// itself is elsewhere; this page only explains the steps.
import type { ServerResponse } from 'node:http';
import { sendPage } from '../pages.ts';

export function mcpSetupPage(res: ServerResponse): void {
	sendPage(res, 200, {
		title: 'Connect an AI app - Tolvaris',
		heading: 'Connect an AI app to Tolvaris',
		paragraphs: [
			'ChatGPT, Claude, Grok and Gemini can reach your Tolvaris workspace through its remote MCP server.',
			'This page is only the guide: the address to enter in your AI app is the MCP server URL shown in Tolvaris.',
		],
		steps: [
			'In Tolvaris, open Settings, then AI app connections, and copy the MCP server URL (or the ready-made text prompt).',
			'In your AI app, add a remote MCP server (a connector) and paste the URL.',
			'Sign in to Tolvaris when the AI app asks, and allow the access it requests.',
			'Ask the AI app to list your assistants to check the connection.',
		],
	});
}
