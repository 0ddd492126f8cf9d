import { render } from 'preact';
import './styles/fonts.css';
import './styles/base.css';
import './styles/shell.css';
import './pages/cleaner/cleaner.css';
import './pages/duplicates/duplicates.css';
import './pages/overview/overview.css';
import './pages/toolbox/toolbox.css';
import './pages/widget/widget.css';
import { Root } from './shell/Root';
import { WidgetView } from './pages/widget/WidgetView';
import { install as keepFocus } from './components/focus';

// The browser's own context menu only where text is edited.
document.addEventListener('contextmenu', (e) => {
  const t = e.target as HTMLElement | null;
  if (!t?.closest('input, textarea')) e.preventDefault();
});

const view = new URLSearchParams(location.search).get('view');
// The widget window is see-through around its panel.
if (view === 'widget') document.documentElement.classList.add('widget-view');
keepFocus();
const root = document.getElementById('root')!;
render(view === 'widget' ? <WidgetView /> : <Root />, root);
