import type { HandleClientError } from '@sveltejs/kit';
import { installZoomGuard } from '$lib/platform/zoom-guard';

installZoomGuard(document);

// Unexpected failures reach the console; the error page shows the generic "Internal Error".
export const handleError: HandleClientError = ({ error }) => {
	console.error(error);
};
