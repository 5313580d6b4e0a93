// The MCP server address is a build setting: an https address whose path is /mcp. Plain code
// without imports, so the build configuration checks the setting with the same rule.

/** The setting as the address to show, or null when it is not an https address with the path /mcp. */
export function mcpServerUrlSetting(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	let url: URL;
	try {
		url = new URL(value.trim());
	} catch {
		return null;
	}
	if (url.protocol !== 'https:' || url.pathname !== '/mcp' || url.username || url.password || url.search || url.hash) return null;
	return url.href;
}
