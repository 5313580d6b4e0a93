// Shares the dashboard's document store with every component of its tree.

import { getContext, hasContext, setContext } from 'svelte';
import type { DashboardRepository } from './repository.ts';

export const dashboardRepositoryKey = Symbol('dashboard-repository');

export function setDashboardRepository(repository: DashboardRepository): DashboardRepository {
	return setContext(dashboardRepositoryKey, repository);
}

/** The repository of the enclosing dashboard layout, or undefined outside it. */
export function getDashboardRepository(): DashboardRepository | undefined {
	return hasContext(dashboardRepositoryKey) ? getContext<DashboardRepository>(dashboardRepositoryKey) : undefined;
}
