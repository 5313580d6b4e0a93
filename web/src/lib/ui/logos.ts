// Logo images of the connectors and AI apps the settings show (simple drawings of our own).
import browser from './logos/browser.svg';
import calendar from './logos/calendar.svg';
import claude from './logos/claude.svg';
import gemini from './logos/gemini.svg';
import gmail from './logos/gmail.svg';
import googleMyBusiness from './logos/google-my-business.svg';
import grok from './logos/grok.svg';
import imessage from './logos/imessage.svg';
import openai from './logos/openai.svg';
import phone from './logos/phone.svg';
import whatsapp from './logos/whatsapp.svg';

export const integrationLogos: Readonly<Record<string, string>> = {
	'google-my-business': googleMyBusiness,
	browser,
	calendar,
	gmail,
	imessage,
	phone,
	whatsapp
};

export const aiProviderLogos: Readonly<Record<string, string>> = {
	claude,
	gemini,
	grok,
	openai
};
