import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/preact';
import { unmountAll } from './unmount';
import { useState } from 'preact/hooks';
import { Check, Select, Toggle, tabKeyTarget } from '../../src/components/controls';
import { ConfirmDialog, Modal } from '../../src/components/Modal';
import { ToastHost, showToast } from '../../src/components/toast';
import { install } from '../../src/components/focus';

afterEach(() => {
  unmountAll();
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

describe('tab list keys', () => {
  it.each([
    ['ArrowRight', 0, false, 1],
    ['ArrowRight', 2, false, 0],
    ['ArrowLeft', 0, false, 2],
    ['ArrowLeft', 0, true, 1],
    ['ArrowRight', 1, true, 0],
    ['Home', 2, false, 0],
    ['End', 0, true, 2],
    ['ArrowDown', 0, false, null],
    ['a', 0, false, null],
  ] as const)('%s from %i (right to left: %s) goes to %s', (key, at, rtl, to) => {
    expect(tabKeyTarget(key, at, 3, rtl)).toBe(to);
  });
});

describe('modal', () => {
  it('Escape closes the newest dialog only, then the one under it', () => {
    const closed: string[] = [];
    function Stack() {
      const [outer, setOuter] = useState(true);
      const [inner, setInner] = useState(true);
      return (
        <>
          {outer && (
            <Modal title="outer" onClose={() => (closed.push('outer'), setOuter(false))}>
              body
            </Modal>
          )}
          {inner && (
            <ConfirmDialog
              title="inner"
              body="sure?"
              confirmLabel="OK"
              cancelLabel="Cancel"
              onConfirm={() => closed.push('confirmed')}
              onClose={() => (closed.push('inner'), setInner(false))}
            />
          )}
        </>
      );
    }
    render(<Stack />);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    expect(closed).toEqual(['inner']);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
    expect(closed).toEqual(['inner', 'outer']);
  });

  it('keeps Tab inside and gives the focus back to its opener, also after Escape', () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" class="opener" onClick={() => setOpen(true)}>
            open
          </button>
          <button type="button">behind</button>
          {open && (
            <Modal title="t" onClose={() => setOpen(false)} footer={<button type="button">last</button>}>
              <input class="first" />
            </Modal>
          )}
        </>
      );
    }
    const { container } = render(<Opener />);
    const opener = container.querySelector<HTMLButtonElement>('.opener')!;
    for (const closeBy of ['cross', 'Escape']) {
      opener.focus();
      act(() => void fireEvent.click(opener));
      // The body's first control, not the close cross.
      expect(document.activeElement?.className).toBe('first');
      const tab = (shiftKey: boolean) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });
      // Past the last control Tab comes round to the first (the close cross), and back.
      document.querySelector<HTMLButtonElement>('.modal-foot button')!.focus();
      tab(false);
      expect(document.activeElement?.className).toBe('modal-x');
      tab(true);
      expect(document.activeElement?.textContent).toBe('last');
      tab(false);
      if (closeBy === 'cross') act(() => void fireEvent.click(document.activeElement!));
      else act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
      expect(document.querySelector('.modal')).toBeNull();
      expect(document.activeElement).toBe(opener);
    }
  });

  it('leaves the focus near a control that disappeared, not on the page body', async () => {
    function Steps() {
      const [step, setStep] = useState(0);
      return (
        <div class="steps">
          <p>text</p>
          {step === 0 ? (
            <span>
              <button type="button" class="go" onClick={() => setStep(1)}>
                go
              </button>
            </span>
          ) : (
            <span>working</span>
          )}
        </div>
      );
    }
    install();
    const { container } = render(<Steps />);
    const go = container.querySelector<HTMLButtonElement>('.go')!;
    go.focus();
    act(() => void fireEvent.click(go));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(container.querySelector('.go')).toBeNull();
    expect(document.activeElement).not.toBe(document.body);
    expect(container.querySelector('.steps')!.contains(document.activeElement)).toBe(true);
  });

  // A control disabled while its work runs counts as gone: the focus goes to the part it names,
  // else its nearest control still usable or the part around it, and back once it is enabled.
  it.each([
    ['its row, which has no other control', false, false, 'row'],
    ['the row\u2019s other control', true, false, 'other'],
    ['the part it names', true, true, 'list'],
  ] as const)('keeps the focus near a control disabled while busy: %s', async (_name, other, named, expected) => {
    function Work() {
      const [busy, setBusy] = useState(false);
      return (
        <div class="page">
          <div class="list">list</div>
          <div class="row">
            {other && (
              <button type="button" class="other">
                other
              </button>
            )}
            <button type="button" class="run" disabled={busy} data-focus-to={named ? '.list' : undefined} onClick={() => setBusy(true)}>
              run
            </button>
          </div>
          <button type="button" class="done" onClick={() => setBusy(false)}>
            done
          </button>
        </div>
      );
    }
    install();
    const { container } = render(<Work />);
    const run = container.querySelector<HTMLButtonElement>('.run')!;
    const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    run.focus();
    act(() => void fireEvent.click(run));
    await settle();
    expect(run.disabled).toBe(true);
    expect(document.activeElement?.className).toBe(expected);
    // The work ends with the focus still where it was put: it goes back to the control.
    act(() => void fireEvent.click(container.querySelector('.done')!));
    await settle();
    expect(document.activeElement).toBe(run);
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
    // Enter must not confirm what the user has not looked at: the focus starts on Cancel.
    expect(document.activeElement?.textContent).toBe('No');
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
        <Toggle on={false} onChange={toggled} labelledBy="name" />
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
          <Select value={v} options={[{ value: 'a', label: 'Alpha' }, { value: 'b', label: 'Beta' }]} onChange={setV} label="Letter" />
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

  it('Select answers the list-box keys', () => {
    const picked: string[] = [];
    const options = ['Alpha', 'Beta', 'Gamma', 'Delta'].map((label) => ({ value: label.toLowerCase(), label }));
    function Box() {
      const [v, setV] = useState<string | number>('beta');
      return <Select value={v} options={options} onChange={(x) => (picked.push(String(x)), setV(x))} label="Letter" />;
    }
    const { container } = render(<Box />);
    const button = container.querySelector<HTMLButtonElement>('.select-btn')!;
    const key = (k: string) => act(() => void fireEvent.keyDown(document.activeElement!, { key: k }));
    const focused = () => document.activeElement?.textContent;
    button.focus();
    // The arrow opens the list on the chosen option.
    key('ArrowDown');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(focused()).toBe('Beta');
    key('ArrowDown');
    expect(focused()).toBe('Gamma');
    key('End');
    expect(focused()).toBe('Delta');
    key('ArrowDown');
    expect(focused()).toBe('Delta');
    key('Home');
    expect(focused()).toBe('Alpha');
    key('ArrowUp');
    expect(focused()).toBe('Alpha');
    key('g');
    expect(focused()).toBe('Gamma');
    // Escape closes without a choice and gives the focus back.
    key('Escape');
    expect(container.querySelector('.select-list')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(picked).toEqual([]);
    key('ArrowUp');
    key('ArrowUp');
    key('Enter');
    expect(picked).toEqual(['alpha']);
    expect(container.querySelector('.select-label')!.textContent).toBe('Alpha');
    expect(document.activeElement).toBe(button);
    // The options are not Tab stops of their own.
    act(() => void fireEvent.click(button));
    expect(container.querySelectorAll('.select-opt[tabindex="0"]')).toHaveLength(0);
  });

  it('Select shows no label for a value outside the options', () => {
    const { container } = render(<Select value="de" options={[{ value: 'en', label: 'English' }]} onChange={() => {}} label="Language" />);
    expect(container.querySelector('.select-label')!.textContent).toBe('');
  });

  // Closed, the drop-down says what it sets and to what; open, its list says what it sets.
  it('Select is named by its title and value, its list by its title; or by its label alone', () => {
    const options = [{ value: 'en', label: 'English' }, { value: 'tr', label: 'Türkçe' }];
    function Row({ value }: { value: string }) {
      const [v, setV] = useState<string | number>(value);
      return (
        <div>
          <span id="row-title">Language</span>
          <Select value={v} options={options} onChange={setV} labelledBy="row-title" />
        </div>
      );
    }
    const titled = render(<Row value="en" />);
    fireEvent.click(titled.getByRole('button', { name: 'Language English' }));
    expect(titled.getByRole('listbox', { name: 'Language' })).toBeTruthy();
    fireEvent.click(titled.getByRole('option', { name: 'Türkçe' }));
    expect(titled.getByRole('button', { name: 'Language Türkçe' })).toBeTruthy();
    unmountAll();
    // A value outside the options leaves the title alone.
    expect(render(<Row value="de" />).getByRole('button', { name: 'Language' })).toBeTruthy();
    unmountAll();

    const labelled = render(<Select value="" options={[{ value: '', label: 'Smart select' }]} onChange={() => {}} label="Smart select" />);
    fireEvent.click(labelled.getByRole('button', { name: 'Smart select' }));
    expect(labelled.getByRole('listbox', { name: 'Smart select' })).toBeTruthy();
  });
});
