// The widget window's view; its live figures come with the widget page.
export function WidgetView() {
  return <div class="widget" />;
}
