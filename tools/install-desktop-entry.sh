#!/usr/bin/env bash
# Installs the desktop entry that makes vanoku:// addresses open in the program (a second
# launch hands them to the running window).   tools/install-desktop-entry.sh <host-binary>
# Failing steps are skipped: the program runs without the entry.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:?usage: install-desktop-entry.sh <host-binary>}
case "$BIN" in /*) ;; *) BIN=$(cd "$(dirname "$BIN")" 2>/dev/null && pwd)/$(basename "$BIN") ;; esac
[ -x "$BIN" ] || { echo "install-desktop-entry: $BIN is not an executable; skipped" >&2; exit 0; }

DATA=${XDG_DATA_HOME:-$HOME/.local/share}
APPS=$DATA/applications
mkdir -p "$APPS" || exit 0

# Exec quoting of desktop entries: the path in double quotes with \ " ` $ escaped.
quoted=$(printf '%s' "$BIN" | sed -e 's/[\\"`$]/\\\\&/g')
for size in 32x32 128x128 256x256; do
  src=$ROOT/host/icons/$size.png
  [ "$size" = 256x256 ] && src=$ROOT/host/icons/128x128@2x.png
  [ -f "$src" ] && mkdir -p "$DATA/icons/hicolor/$size/apps" && cp "$src" "$DATA/icons/hicolor/$size/apps/vanoku.png"
done

tmp=$(mktemp "$APPS/.vanoku.desktop.XXXXXX") || exit 0
# The entry of the install target, starting this build's program by its full path.
exec_line=$(printf '"%s"' "$quoted" | sed -e 's/[\\&|]/\\&/g')
sed -e "s|@VANOKU_EXEC@|$exec_line|" "$ROOT/host/packaging/vanoku.desktop.in" >"$tmp" || { rm -f "$tmp"; exit 0; }
mv -f "$tmp" "$APPS/vanoku.desktop" || { rm -f "$tmp"; exit 0; }

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default vanoku.desktop x-scheme-handler/vanoku >/dev/null 2>&1 || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$APPS" >/dev/null 2>&1 || true
fi
echo "installed $APPS/vanoku.desktop"
exit 0
