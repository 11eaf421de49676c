#!/usr/bin/env bash
# The desktop entry, MIME type and icon installed by scripts/install-desktop-entry, into a
# temporary folder: the entry starts the given program with the packages opened, names the MIME
# type, and the MIME database takes the type.
set -euo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
program="$tmp/build dir/zalMora"
mkdir -p "$(dirname "$program")"
printf '#!/bin/sh\n' >"$program"
chmod +x "$program"
ZM_SHARE_DIR="$tmp/share" "$src/scripts/install-desktop-entry" "$program"
entry="$tmp/share/applications/zalmora.desktop"
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -qx "Exec=\"$program\" %F" "$entry" || fail "Exec line: $(grep ^Exec "$entry")"
grep -qx 'MimeType=application/x-zalmora-package;' "$entry" || fail "MimeType line"
grep -qx 'Icon=zalmora' "$entry" || fail "Icon line"
[ -f "$tmp/share/icons/hicolor/scalable/apps/zalmora.svg" ] || fail "icon not installed"
grep -q '<glob pattern="\*.zxml"/>' "$tmp/share/mime/packages/zalmora.xml" || fail "MIME glob"
if command -v update-mime-database >/dev/null; then
  [ -f "$tmp/share/mime/application/x-zalmora-package.xml" ] || fail "MIME database lacks the type"
  grep -q 'zxml' "$tmp/share/mime/globs2" || fail "MIME globs lack *.zxml"
fi
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
# Without the tools that register them, the steps left undone are named, and the files are
# installed all the same.
bin="$tmp/bin"
mkdir -p "$bin"
for tool in bash realpath dirname sed install mktemp id rm cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
PATH="$bin" ZM_SHARE_DIR="$tmp/bare" "$bin/bash" "$src/scripts/install-desktop-entry" "$program" 2>"$tmp/said" ||
  fail "install without the desktop tools failed: $(cat "$tmp/said")"
[ -f "$tmp/bare/applications/zalmora.desktop" ] || fail "entry not installed without the tools"
for tool in xdg-mime update-desktop-database update-mime-database gtk-update-icon-cache; do
  grep -q "skipped, $tool" "$tmp/said" || fail "$tool not named as skipped: $(cat "$tmp/said")"
done
echo "desktop entry installed and valid"
