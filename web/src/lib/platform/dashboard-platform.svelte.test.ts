import { render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { DASHBOARD_PLATFORM_KEY, type DashboardPlatform } from './dashboard-platform';
import PlatformProbe from './testing/PlatformProbe.svelte';

describe('getDashboardPlatform', () => {
	it('answers the platform provided above', () => {
		const fake = { variant: 'native' } as DashboardPlatform;
		const onplatform = vi.fn();
		render(PlatformProbe, { props: { onplatform }, context: new Map([[DASHBOARD_PLATFORM_KEY, fake]]) });
		expect(onplatform).toHaveBeenCalledWith(fake);
	});

	it('fails with a clear text where no layout provided one', () => {
		expect(() => render(PlatformProbe, { props: { onplatform: () => {} } })).toThrow(
			'Dashboard platform must be provided by the application layout'
		);
	});

	it('keys the context with a symbol described dashboard-platform', () => {
		expect(DASHBOARD_PLATFORM_KEY.description).toBe('dashboard-platform');
	});
});
