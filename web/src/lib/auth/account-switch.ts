import { mount, unmount } from 'svelte';
import AccountSwitchDialog from './AccountSwitchDialog.svelte';

/** Shows the switch-account question over the page; resolves true when the user switches. */
export function confirmAccountSwitch(email: string): Promise<boolean> {
	return new Promise((resolve) => {
		const target = document.createElement('div');
		document.body.append(target);
		const dialog = mount(AccountSwitchDialog, {
			target,
			props: {
				email,
				onanswer(switchAccount: boolean) {
					void unmount(dialog);
					target.remove();
					resolve(switchAccount);
				}
			}
		});
	});
}
