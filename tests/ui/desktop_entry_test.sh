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
echo "desktop entry installed and valid"
