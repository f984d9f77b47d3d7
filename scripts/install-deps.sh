#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: installs only what is missing and prints nothing when all is there.
# `install-deps.sh fuzz` also installs Clang and its fuzzer runtime (for `make fuzz`).
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache git lld
  libcurl4-openssl-dev libssl-dev openssl curl
  nlohmann-json3-dev libzip-dev zip libpcre2-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgif-dev libpng-dev libjpeg-dev libwebp-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libxml2-dev
  libwebkitgtk-6.0-dev xvfb xauth
  nodejs python3
)
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang libclang-rt-dev)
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
