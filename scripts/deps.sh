# Debian 12 packages the build and the tests need. Sourced by scripts/run and scripts/test.
ZM_PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev
  libasound2-dev libfluidsynth-dev timgm6mb-soundfont
  libpugixml-dev libv4l-dev libxwiimote-dev libbluetooth-dev libudev-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev liblo-dev
  clang fonts-dejavu-core xvfb xdotool x11-utils openbox gdb
)

# The tools that register the desktop entry, the MIME type and the icon with the desktop
# (xdg-mime, update-desktop-database, update-mime-database, gtk-update-icon-cache).
ZM_DESKTOP_PACKAGES=(xdg-utils desktop-file-utils shared-mime-info libgtk-3-bin)

# Installs whatever is missing of the packages named (ZM_PACKAGES when none are); a second run
# finds everything and installs nothing.
zm_install_deps() {
  local wanted=("$@")
  [ $# -eq 0 ] && wanted=("${ZM_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Parallel build jobs: ZM_JOBS when set (a machine shared with others), else one a processor.
zm_jobs() {
  if [ -n "${ZM_JOBS:-}" ]; then
    echo "$ZM_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
