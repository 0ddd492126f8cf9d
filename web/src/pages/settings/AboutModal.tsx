import { Globe, Info } from 'lucide-preact';
import logo from '../../assets/logo.png';
import { opener } from '../../host';
import { Modal } from '../../components/Modal';
import { useI18n } from '../../i18n/context';
import { ABOUT_EMAIL, ABOUT_WEBSITE, displayAddress } from './logic';
import './settings.css';

// Links open through the host's opener; the interface's own page never navigates.
function open(e: MouseEvent, url: string) {
  e.preventDefault();
  opener.openUrl(url).catch(() => {});
}

export function AboutModal({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  const t = d.contact;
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
      <p class="about-body">{t.body}</p>
      {ABOUT_EMAIL && (
        <div class="about-line">
          {t.email}:{' '}
          <a href={`mailto:${ABOUT_EMAIL}`} onClick={(e) => open(e, `mailto:${ABOUT_EMAIL}`)}>
            {ABOUT_EMAIL}
          </a>
        </div>
      )}
      {ABOUT_WEBSITE && (
        <div class="about-line" data-testid="about-website">
          <Globe size={15} />
          {t.website}:{' '}
          <a href={ABOUT_WEBSITE} onClick={(e) => open(e, ABOUT_WEBSITE)}>
            {displayAddress(ABOUT_WEBSITE)}
          </a>
        </div>
      )}
    </Modal>
  );
}
