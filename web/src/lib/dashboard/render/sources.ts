// The badges above a reply that name the web pages it used.
import { getDomain, getHostname } from 'tldts';
import { isWebUrl } from './markdown';

export const shownSourceCount = 2;

export interface SourceBadge {
	label: string;
	/** Set only for an http or https address; any other entry is shown as text. */
	href?: string;
}

/** The registrable domain of a source (its host name when there is none), and its link. */
export function sourceBadge(source: string): SourceBadge {
	const address = source.trim();
	if (!isWebUrl(address)) return { label: address };
	const label = getDomain(address) ?? getHostname(address) ?? new URL(address).hostname;
	return { label: label || address, href: address };
}

export function sourceBadges(sources: readonly unknown[] | undefined): SourceBadge[] {
	return (sources ?? [])
		.filter((source): source is string => typeof source === 'string' && source.trim() !== '')
		.slice(0, shownSourceCount)
		.map(sourceBadge);
}
