// Preact sets inline styles as given: a bare number is no CSS length, so every size needs its unit.
import { afterEach, describe, expect, it } from 'vitest';
import { render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { AppIcon, letterAvatar } from '../../src/components/avatar';
import { Ring, Select } from '../../src/components/controls';
import { Modal } from '../../src/components/Modal';

afterEach(unmountAll);

const box = (el: Element | null) => {
  const style = (el as HTMLElement).style;
  return [style.width, style.height];
};

describe('inline sizes', () => {
  it.each([
    ['letter avatar', () => letterAvatar({ name: 'Chrome', size: 36 }), '.app-ico', ['36px', '36px']],
    ['icon', () => <AppIcon src="x.png" name="Chrome" size={28} />, '.app-ico', ['28px', '28px']],
    ['ring', () => <Ring value={0.5} size={168} stroke={12} />, '.ring', ['168px', '168px']],
    ['select', () => <Select value="a" options={[{ value: 'a', label: 'A' }]} onChange={() => {}} width={220} label="Letter" />, '.select', ['220px', '']],
  ])('%s keeps its size', (_name, make, selector, size) => {
    const { container } = render(make());
    expect(box(container.querySelector(selector))).toEqual(size);
  });

  it('a modal keeps its width', () => {
    render(
      <Modal title="t" width={680} onClose={() => {}}>
        x
      </Modal>,
    );
    expect(box(document.querySelector('.modal'))[0]).toBe('680px');
  });
});
