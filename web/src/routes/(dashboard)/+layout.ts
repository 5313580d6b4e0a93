import { dashboardGuard } from '$lib/platform/bootstrap';

export const load = dashboardGuard;
