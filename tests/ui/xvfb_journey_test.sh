#!/usr/bin/env bash
# Journeys of a test binary on an X display of their own (Xvfb, Qt's xcb platform) instead of the
# offscreen platform, so that the X11 platform's own threads and callbacks run beside the
# program's threads as on a desktop (in the ThreadSanitizer build they are checked too).
# Exits 77 (skipped) when Xvfb is missing.
# Usage: xvfb_journey_test.sh TEST_BINARY GTEST_FILTER
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x_display.sh"
# Under AddressSanitizer: what the X11 platform's system libraries keep until the end is theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan-x11-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
binary="$1"
filter="$2"
command -v Xvfb >/dev/null || { echo "Xvfb missing: not run"; exit 77; }
# A folder and a display of their own, removed and ended at the end (Xvfb only if it still runs).
tmp="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do x_signal TERM "$p"; done
  rm -rf "$tmp"
}
trap cleanup EXIT

start_x_display "$tmp" || { echo "FAIL: Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2; exit 1; }

ZM_TEST_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp" "$binary" --gtest_filter="$filter"
