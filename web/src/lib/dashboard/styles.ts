// Every stylesheet of the dashboard and its panels, in cascade order. The panels' code arrives
// when each is first opened (panels.ts), but their styles come with the first screen, from
// here: a stylesheet that arrived with a panel would be placed after all the others and win
// ties it loses here (some selectors are styled in more than one of these files). So the
// components loaded on demand, and the UI kit pieces only they use, import no stylesheet.
import './dashboard-layout.css';
import '../../styles/toast.css';
import '../../styles/dropdown.css';
import './editor/editor.css';
import '../../styles/scroll-region.css';
import '../../styles/segments.css';
import './phone/phone.css';
import './tasks/tasks.css';
import './phone/phone-forms.css';
import './library/library.css';
import './calls/calls.css';
import './live-audio/live-audio.css';
import './chat/chat.css';
import './actions/approvals.css';
import './composer/composer.css';
import './knowledge/knowledge.css';
import './call/voice-call.css';
import './contacts/contacts.css';
import '../../styles/select-field.css';
import './settings/settings.css';
