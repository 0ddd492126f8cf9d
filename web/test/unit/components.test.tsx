import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { Check, Select, Toggle } from '../../src/components/controls';
import { ConfirmDialog, Modal } from '../../src/components/Modal';
import { ToastHost, showToast } from '../../src/components/toast';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('toast', () => {
  it('replaces the shown message and stays 3,200 ms after the latest call', () => {
    vi.useFakeTimers();
    const { container } = render(<ToastHost />);
    act(() => showToast('first'));
    expect(container.textContent).toBe('first');
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    act(() => showToast('second'));
    expect(container.textContent).toBe('second');
    act(() => {
      vi.advanceTimersByTime(3100);
    });
    expect(container.textContent).toBe('second');
    act(() => {
      vi.advanceTimersByTime(100);
    });
    expect(container.textContent).toBe('');
  });

  it('does nothing while no toast area is shown', () => {
    expect(() => showToast('nowhere')).not.toThrow();
  });
});

describe('modal', () => {
  it('Escape over a confirmation closes both dialogs', () => {
    const closed: string[] = [];
    render(
      <>
        <Modal title="outer" onClose={() => closed.push('outer')}>
          body
        </Modal>
        <ConfirmDialog
          title="inner"
          body="sure?"
          confirmLabel="OK"
          cancelLabel="Cancel"
          onConfirm={() => closed.push('confirmed')}
          onClose={() => closed.push('inner')}
        />
      </>,
    );
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed.sort()).toEqual(['inner', 'outer']);
  });

  it('closes on a press on the overlay, not inside the dialog', () => {
    const onClose = vi.fn();
    const { baseElement, getByText } = render(
      <Modal title="t" onClose={onClose}>
        <span>inside</span>
      </Modal>,
    );
    fireEvent.mouseDown(getByText('inside'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(baseElement.querySelector('.overlay')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('confirm closes first, then confirms, and has the focus at start', () => {
    const order: string[] = [];
    const { getByText } = render(
      <ConfirmDialog
        title="t"
        body="b"
        warnings={['w1', 'w2']}
        confirmLabel="Go"
        cancelLabel="No"
        onConfirm={() => order.push('confirm')}
        onClose={() => order.push('close')}
      />,
    );
    expect(document.activeElement?.textContent).toBe('Go');
    expect(document.querySelectorAll('.confirm-warn li')).toHaveLength(2);
    fireEvent.click(getByText('Go'));
    expect(order).toEqual(['close', 'confirm']);
  });

  it('shows no warning list when there are none', () => {
    render(<ConfirmDialog title="t" body="b" confirmLabel="Go" cancelLabel="No" onConfirm={() => {}} onClose={() => {}} />);
    expect(document.querySelector('.confirm-warn')).toBeNull();
  });
});

describe('controls', () => {
  it('Toggle and Check do not pass their click to the row', () => {
    const row = vi.fn();
    const toggled = vi.fn();
    const checked = vi.fn();
    const { container } = render(
      <div onClick={row}>
        <Toggle on={false} onChange={toggled} />
        <Check on mixed onChange={checked} />
      </div>,
    );
    fireEvent.click(container.querySelector('.toggle')!);
    fireEvent.click(container.querySelector('.check')!);
    expect(toggled).toHaveBeenCalledWith(true);
    expect(checked).toHaveBeenCalledWith(false);
    expect(row).not.toHaveBeenCalled();
    expect(container.querySelector('.check')!.getAttribute('aria-checked')).toBe('mixed');
  });

  it('Select shows the chosen label, picks an option and closes on an outside press', () => {
    function Host() {
      const [v, setV] = useState<string | number>('b');
      return (
        <div>
          <span class="outside">x</span>
          <Select value={v} options={[{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }]} onChange={setV} />
        </div>
      );
    }
    const { container, getByText } = render(<Host />);
    expect(container.querySelector('.select-label')!.textContent).toBe('Beta');
    fireEvent.click(container.querySelector('.select-btn')!);
    fireEvent.click(getByText('Alpha'));
    expect(container.querySelector('.select-label')!.textContent).toBe('Alpha');
    expect(container.querySelector('.select-list')).toBeNull();
    fireEvent.click(container.querySelector('.select-btn')!);
    fireEvent.mouseDown(container.querySelector('.outside')!);
    expect(container.querySelector('.select-list')).toBeNull();
  });

  it('Select shows no label for a value outside the options', () => {
    const { container } = render(<Select value="de" options={[{ value: 'en', label: 'English' }]} onChange={() => {}} />);
    expect(container.querySelector('.select-label')!.textContent).toBe('');
  });
});
