import { useI18n } from '../../i18n/context';
import type { PageId } from '../types';

// Stands in for a page that is not built yet, so the sidebar can reach every entry.
export function PlaceholderPage({ page }: { page: PageId }) {
  const { d } = useI18n();
  return (
    <section class="page" data-page={page}>
      <div class="page-head">
        <h1>{d.nav[page]}</h1>
      </div>
      <div class="page-body" />
    </section>
  );
}
