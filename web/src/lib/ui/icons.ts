// The named icons of the interface, each imported on its own (the barrel import is slow).
import type { Component } from 'svelte';
import RotateCcwClockIcon from '@lucide/svelte/icons/rotate-ccw-clock';
import PhoneIcon from '@lucide/svelte/icons/phone';
import CalendarIcon from '@lucide/svelte/icons/calendar';
import DownloadIcon from '@lucide/svelte/icons/download';
import SearchIcon from '@lucide/svelte/icons/search';
import UploadIcon from '@lucide/svelte/icons/upload';
import StoreIcon from '@lucide/svelte/icons/store';
import MicIcon from '@lucide/svelte/icons/mic';
import PlusIcon from '@lucide/svelte/icons/plus';
import ArrowUpIcon from '@lucide/svelte/icons/arrow-up';
import XIcon from '@lucide/svelte/icons/x';
import SquareIcon from '@lucide/svelte/icons/square';
import PencilIcon from '@lucide/svelte/icons/pencil';
import PaperclipIcon from '@lucide/svelte/icons/paperclip';
import MessageSquareXIcon from '@lucide/svelte/icons/message-square-x';
import ImageIcon from '@lucide/svelte/icons/image';
import EllipsisIcon from '@lucide/svelte/icons/ellipsis';
import FileIcon from '@lucide/svelte/icons/file';
import CircleQuestionMarkIcon from '@lucide/svelte/icons/circle-question-mark';
import GlobeIcon from '@lucide/svelte/icons/globe';
import SettingsIcon from '@lucide/svelte/icons/settings';
import BellIcon from '@lucide/svelte/icons/bell';
import LogOutIcon from '@lucide/svelte/icons/log-out';
import Volume2Icon from '@lucide/svelte/icons/volume-2';
import MenuIcon from '@lucide/svelte/icons/menu';
import PlayIcon from '@lucide/svelte/icons/play';
import ListChecksIcon from '@lucide/svelte/icons/list-checks';
import ChevronDownIcon from '@lucide/svelte/icons/chevron-down';
import ListTodoIcon from '@lucide/svelte/icons/list-todo';
import CheckIcon from '@lucide/svelte/icons/check';
import UserCheckIcon from '@lucide/svelte/icons/user-check';
import ShieldCheckIcon from '@lucide/svelte/icons/shield-check';
import UsersIcon from '@lucide/svelte/icons/users';
import CopyIcon from '@lucide/svelte/icons/copy';
import PhoneIncomingIcon from '@lucide/svelte/icons/phone-incoming';
import PhoneOutgoingIcon from '@lucide/svelte/icons/phone-outgoing';
import ClockIcon from '@lucide/svelte/icons/clock';
import PauseIcon from '@lucide/svelte/icons/pause';
import RefreshCwIcon from '@lucide/svelte/icons/refresh-cw';

export const appIcons = {
	'call-log': RotateCcwClockIcon,
	'phone': PhoneIcon,
	'calendar': CalendarIcon,
	'download': DownloadIcon,
	'search': SearchIcon,
	'upload': UploadIcon,
	'store': StoreIcon,
	'mic': MicIcon,
	'plus': PlusIcon,
	'arrow': ArrowUpIcon,
	'close': XIcon,
	'stop': SquareIcon,
	'edit': PencilIcon,
	'attachment': PaperclipIcon,
	'clear': MessageSquareXIcon,
	'image': ImageIcon,
	'more': EllipsisIcon,
	'file': FileIcon,
	'support': CircleQuestionMarkIcon,
	'globe': GlobeIcon,
	'settings': SettingsIcon,
	'bell': BellIcon,
	'sign-out': LogOutIcon,
	'voice': Volume2Icon,
	'menu': MenuIcon,
	'play': PlayIcon,
	'task': ListChecksIcon,
	'chevron': ChevronDownIcon,
	'all-tasks': ListTodoIcon,
	'check': CheckIcon,
	'agent-task': UserCheckIcon,
	'shield': ShieldCheckIcon,
	'group': UsersIcon,
	'copy': CopyIcon,
	'incoming-call': PhoneIncomingIcon,
	'outgoing-call': PhoneOutgoingIcon,
	'clock': ClockIcon,
	'pause': PauseIcon,
	'refresh': RefreshCwIcon,
} satisfies Record<string, Component<{ size?: number }>>;

export type AppIconName = keyof typeof appIcons;

/** The icon drawn for a name; any name not in the table draws the "more" icon. */
export function iconFor(name: string): Component<Record<string, unknown>> {
	const icons: Record<string, Component<Record<string, unknown>>> = appIcons;
	return Object.hasOwn(icons, name) ? icons[name] : icons.more;
}
