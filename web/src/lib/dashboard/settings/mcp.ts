// What the AI app connections tab hands the user: the MCP server's address and a prompt that
// asks the AI app to set the connection up.
import { websiteOrigin } from '$lib/platform/api';
import { mcpServerUrlSetting } from './mcp-setting';

/** The remote MCP server (VITE_MCP_SERVER_URL; the build refuses a missing or wrong one). */
export const mcpServerUrl = mcpServerUrlSetting(import.meta.env.VITE_MCP_SERVER_URL) ?? '';

/** The website's host name and port, or the origin itself when it is no address. */
function websiteHost(origin: string): string {
	try {
		return new URL(origin).host;
	} catch {
		return origin;
	}
}

export function buildMcpSetupPrompt(serverUrl: string, website: string): string {
	return (
		`Help me connect Tolvaris to this AI app using its remote MCP server: ${serverUrl}\n` +
		'Use OAuth and guide me through adding the server and signing into Tolvaris. If you cannot create the connection ' +
		'yourself, show me where to enter the URL in this app. The URL above is the server endpoint; ' +
		`${websiteHost(website)}/mcp is only the setup webpage. Do not say it is connected until you can show my ` +
		'Tolvaris account and assistants.'
	);
}

export const mcpSetupPrompt = buildMcpSetupPrompt(mcpServerUrl, websiteOrigin);
