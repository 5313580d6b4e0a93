import { authLayoutLoad } from '$lib/auth/layout-load';
import type { LayoutLoad } from './$types';

export const load: LayoutLoad = ({ url }) => authLayoutLoad({ url });
