#!/usr/bin/env bash
# Installs the Debian 12 packages Zendrix needs and builds it into ./build.
# Run from anywhere, as root or as a user who may use sudo (it asks for it
# itself); the build lands beside this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/rerun-as-root.sh"
source "$root/scripts/phases.sh"

export DEBIAN_FRONTEND=noninteractive
phase packages apt-get update -qq
phase packages apt-get install -y -qq --no-install-recommends \
    cmake g++ ninja-build ccache pkg-config lld \
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libqt6sql6-sqlite \
    libtorrent-rasterbar-dev libboost-dev libssl-dev zlib1g-dev libsqlite3-dev \
    libgtest-dev libgmock-dev \
    openssl curl iproute2 util-linux python3 python3-pytest python3-requests python3-socks python3-aiosmtpd \
    chromium chromium-driver python3-selenium mmdb-bin >/dev/null

# ccache hits across clones only when the clone's own path stays out of the hash.
export CCACHE_BASEDIR="$root"
# With debug info ccache also hashes the build folder unless told not to.
export CCACHE_NOHASHDIR=1
phase configure cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
phase build cmake --build "$root/build" --parallel "$(nproc)"
