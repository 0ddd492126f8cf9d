const PALETTE = ['#3b82f6', '#8b5cf6', '#ec4899', '#f97316', '#10b981', '#06b6d4', '#6366f1', '#ef4444', '#14b8a6', '#eab308'];

/** The first ASCII letter, digit or Arabic-block letter, upper-cased; "?" when there is none. */
export function avatarLetter(name: string): string {
  for (const ch of name) {
    const c = ch.codePointAt(0)!;
    if ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || (c >= 0x600 && c <= 0x6ff)) {
      return ch.toUpperCase();
    }
  }
  return '?';
}

/** The same name always gets the same colour. */
export function avatarColor(name: string): string {
  let hash = 0;
  for (const ch of name) hash = (Math.imul(hash, 31) + ch.charCodeAt(0)) >>> 0;
  return PALETTE[hash % PALETTE.length];
}

export function letterAvatar({ name, size = 28 }: { name: string; size?: number }) {
  const color = avatarColor(name);
  return (
    <span
      class="app-ico"
      style={{ width: `${size}px`, height: `${size}px`, background: `linear-gradient(135deg, ${color}, ${color}cc)` }}
    >
      {avatarLetter(name)}
    </span>
  );
}

export function AppIcon({ src, name, size = 28 }: { src?: string | null; name: string; size?: number }) {
  if (!src) return letterAvatar({ name, size });
  return (
    <span class="app-ico img" style={{ width: `${size}px`, height: `${size}px` }}>
      <img src={src} alt="" width={size - 4} height={size - 4} />
    </span>
  );
}
