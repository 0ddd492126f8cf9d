import { Info } from 'lucide-preact';
import logo from '../../assets/logo.png';
import { Modal } from '../../components/Modal';
import { useI18n } from '../../i18n/context';

// A plain About dialog until the Settings page brings the full one.
export function AboutModal({ onClose }: { onClose: () => void }) {
  const { d } = useI18n();
  return (
    <Modal
      title={d.contact.title}
      onClose={onClose}
      icon={
        <span class="tile blue">
          <Info size={18} />
        </span>
      }
    >
      <div class="about">
        <img src={logo} alt="" width={56} height={56} />
        <p>{d.contact.body}</p>
        <p class="muted">{d.contact.team}</p>
      </div>
    </Modal>
  );
}
