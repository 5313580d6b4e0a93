// jsdom has no modal dialogs: a stand-in for `showModal` and `close` that keeps the `open`
// attribute and the close event, which is what the dialogs' code reads.
export function installDialogStandIn(): void {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
	HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
		if (!this.open) return;
		this.removeAttribute('open');
		this.dispatchEvent(new Event('close'));
	};
}
