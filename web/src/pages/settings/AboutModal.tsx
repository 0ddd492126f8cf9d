import { Globe, Info, Mail } from 'lucide-preact';
import logo from '../../assets/logo.png';
import { opener } from '../../host';
import { Modal } from '../../components/Modal';
import { useI18n } from '../../i18n/context';
import { EXTRA } from '../../i18n/extra';
import { languageOf } from '../../lib/plural';
import { aboutAddresses, displayAddress } from './logic';
import './settings.css';

// Links open through the host's opener; the interface's own page never navigates.
function open(e: MouseEvent, url: string) {
  e.preventDefault();
  opener.openUrl(url).catch(() => {});
}

export function AboutModal({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  const t = d.contact;
  const { website, email } = aboutAddresses();
  return (
    <Modal
      title={t.title}
      onClose={onClose}
      icon={
        <span class="tile blue">
          <Info size={18} />
        </span>
      }
    >
      <div class="about-brand">
        <img src={logo} alt="" width={40} height={40} />
        <span>{t.team}</span>
      </div>
      <p class="about-body">
        {t.body}
        {/* An invitation to write only where there is an address to write to. */}
        {(website || email) && ` ${EXTRA[languageOf(d)].aboutWrite}`}
      </p>
      {email && (
        <div class="about-line" data-testid="about-email">
          <Mail size={15} />
          {t.email}:{' '}
          <a href={`mailto:${email}`} onClick={(e) => open(e, `mailto:${email}`)}>
            {email}
          </a>
        </div>
      )}
      {website && (
        <div class="about-line" data-testid="about-website">
          <Globe size={15} />
          {t.website}:{' '}
          <a href={website} onClick={(e) => open(e, website)}>
            {displayAddress(website)}
          </a>
        </div>
      )}
    </Modal>
  );
}
