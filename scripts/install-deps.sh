#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: installs only what is missing and prints nothing when all is there.
#   install-deps.sh           everything: the library, tests, benchmarks, demo, the Clang checks
#                             and fuzzing (`make test`, `make fuzz`, `make bench`, `make demo`)
#   install-deps.sh library   only what building and installing the library needs
# (`install-deps.sh fuzz`, as before, installs everything.)
set -euo pipefail

library=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libzip-dev libpcre2-dev
  libgif-dev libpng-dev libjpeg-dev libwebp-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev libxml2-dev
  libwebkitgtk-6.0-dev libgtk-4-dev libx11-dev
  libcairo2-dev libpango1.0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)
development=(
  ccache git lld clang libclang-rt-dev
  openssl curl zip libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth xdotool locales dbus-daemon openbox x11-utils
  nodejs python3
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
)
packages=("${library[@]}")
if [[ "${1:-}" != "library" ]]; then
  packages+=("${development[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
