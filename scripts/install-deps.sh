#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian 12 machine:
# Debian packages (only those missing) and the npm packages of each project.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libasio-dev nlohmann-json3-dev libbrotli-dev liburiparser-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth chromium chromium-driver
  librsvg2-bin desktop-file-utils libglib2.0-bin x11-utils
  # Without it WebKitGTK cannot make a MediaRecorder (in-app calls record the microphone).
  gstreamer1.0-plugins-bad
  # The desktop program's own peer connection (the web view has none): webrtcbin with its ICE
  # agent, the microphone through PulseAudio, and the headers to build against.
  gstreamer1.0-nice gstreamer1.0-pulseaudio libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libgstreamer-plugins-bad1.0-dev
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm projects: install when node_modules is missing or older than the lock file.
for project in web local-backend tests/e2e; do
  [ -f "$project/package.json" ] || continue
  stamp="$project/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$project/package-lock.json" -nt "$stamp" ]; then
    echo "install-deps: npm ci in $project"
    (cd "$project" && npm ci --no-audit --no-fund)
  fi
done
