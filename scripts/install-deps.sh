#!/usr/bin/env bash
# The one list of Debian 12 packages that building, testing and running Corvane need.
# Idempotent: installs only what is missing, refreshing the package lists first when needed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config python3 git clang-format
  # the sanitised test tree compiles with Clang (its sanitiser runtimes are a separate package)
  clang libclang-rt-14-dev
  # a compiler cache and a fast linker keep rebuilds short (the build uses them when present)
  ccache mold
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins qt6-l10n-tools
  # the toolkit's own texts (file dialog, text field menus, standard buttons) in every language
  qt6-translations-l10n
  qcoro-qt6-dev qtkeychain-qt6-dev
  libgl-dev libxkbcommon-dev
  # core library
  libsqlite3-dev nlohmann-json3-dev libsodium-dev libsoundtouch-dev libcurl4-openssl-dev
  # Unicode properties Qt lacks (Extended_Pictographic)
  libicu-dev
  # media and QR
  ffmpeg libzxing-dev
  # voice playback (scaletempo keeps the pitch at other speeds), video codecs, and a fake microphone
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav pulseaudio pulseaudio-utils
  # calls: webrtcbin with libnice, VP8 and Opus, echo cancelling, and the incoming-call sound
  gstreamer1.0-plugins-bad gstreamer1.0-nice libgstreamer-plugins-bad1.0-dev sound-theme-freedesktop
  # tests and benchmarks; valgrind checks the memory of the release build's flows in `make smoke`
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # whole-process start-up timing: a virtual X server and the window lookup
  xvfb xauth xdotool
  dbus dbus-x11 gnome-keyring libsecret-tools
  # fonts so CJK text and colour emoji render
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
