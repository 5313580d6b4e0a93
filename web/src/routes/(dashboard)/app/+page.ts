import { redirect } from '@sveltejs/kit';

// The dashboard guard's outcome comes first: this applies only after a successful bootstrap.
export function load() {
	redirect(307, '/app/assistants');
}
