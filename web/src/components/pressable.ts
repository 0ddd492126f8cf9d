// Lets a keyboard reach and press what a mouse can press: the element takes the focus (and the
// focus ring), Space presses it, and Enter too where it acts as a button. Keys that reach it from
// a control inside it (a check box, a details button) belong to that control.
export function pressable(onPress: () => void, { enter = false }: { enter?: boolean } = {}) {
  return {
    tabIndex: 0,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget || e.repeat) return;
      if (e.key === ' ' || (enter && e.key === 'Enter')) {
        e.preventDefault();
        onPress();
      }
    },
  };
}
