// The tabs, connectors and AI apps of the Settings section, and the rules that pick what it shows.
import type { Connections, ConnectionState } from '../product-state.svelte';

export const settingsTabs = [
	{ id: 'account', label: 'Account' },
	{ id: 'connectors', label: 'Connectors' },
	{ id: 'ai', label: 'AI app connections' },
	{ id: 'data', label: 'Data controls' }
] as const;

export type SettingsTabId = (typeof settingsTabs)[number]['id'];

/** Display name of a connector to its key in `integrationLogos`. */
export const connectorLogoKeys: Readonly<Record<string, string>> = {
	Phone: 'phone',
	Browser: 'browser',
	iMessage: 'imessage',
	WhatsApp: 'whatsapp',
	Gmail: 'gmail',
	Calendar: 'calendar',
	'Google My Business': 'google-my-business'
};

/** The AI apps that connect through the MCP server; logos from `aiProviderLogos`. */
export const aiApps = [
	{ name: 'ChatGPT', logo: 'openai' },
	{ name: 'Claude', logo: 'claude' },
	{ name: 'Grok', logo: 'grok' },
	{ name: 'Gemini', logo: 'gemini' }
] as const;

/** Where a phone or calls settings link sends the user: the agent editor's phone setup. */
export const PHONE_SETUP_PATH = '/app/assistants?phone=setup';

/** The connectors that have a Manage button. */
export const managedConnectors: ReadonlySet<string> = new Set(['Phone', 'Browser', 'Calendar']);

function isTabId(value: string | null): value is SettingsTabId {
	return settingsTabs.some((tab) => tab.id === value);
}

/** The tab a page address asks for: Connectors for a calendar return, else `tab`, else Account. */
export function tabFromParameters(parameters: URLSearchParams): SettingsTabId {
	if (parameters.has('calendar')) return 'connectors';
	const tab = parameters.get('tab');
	return isTabId(tab) ? tab : 'account';
}

/** Old settings addresses of the phone and calls tabs, which now live with the agents. */
export function asksForPhoneSetup(parameters: URLSearchParams): boolean {
	const tab = parameters.get('tab');
	return tab === 'phone' || tab === 'calls';
}

/** The tab a key moves to from the current one, or null for a key the tablist ignores. */
export function tabForKey(current: SettingsTabId, key: string): SettingsTabId | null {
	const index = settingsTabs.findIndex((tab) => tab.id === current);
	const last = settingsTabs.length - 1;
	const targets: Record<string, number> = {
		ArrowRight: index === last ? 0 : index + 1,
		ArrowLeft: index <= 0 ? last : index - 1,
		Home: 0,
		End: last
	};
	return Object.hasOwn(targets, key) ? settingsTabs[targets[key]].id : null;
}

/** The rows of the connectors tab: the product's connectors in order, then Google My Business, matching the search. */
export function connectorNames(connections: Partial<Connections>, search: string): string[] {
	const query = search.toLowerCase();
	return [...Object.keys(connections), 'Google My Business'].filter((name) => name.toLowerCase().includes(query));
}

export function connectorStatus(name: string, stored: ConnectionState | string | undefined, calendarConnected: boolean): string {
	if (name === 'Phone') return 'Set up per agent';
	if (name === 'Google My Business') return 'Disconnected';
	if (name === 'Calendar' && !calendarConnected) return 'Not connected';
	if (name === 'Browser' || name === 'Calendar') return stored === 'Connected' ? 'Active' : 'Inactive';
	return stored ?? '';
}
