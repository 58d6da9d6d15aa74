#!/bin/sh
# Installs what the build and the tests need and is not yet on this machine.
# Debian packages through apt-get (as root), npm packages from the lock file.
# Quiet and offline when everything is already there.
#   deps.sh          what the build and the tests need
#   deps.sh bench    that, and the relays the comparative benchmark runs beside the bridge
set -eu
cd "$(dirname "$0")/.."

packages="cmake ninja-build g++ make pkg-config libboost1.81-dev libboost-json1.81-dev \
googletest libgtest-dev libgmock-dev chromium socat iproute2 \
g++-mingw-w64-x86-64-posix wine wine64 zip"
if [ "${1:-}" = bench ]; then
    packages="$packages websockify socat"
fi
# Node.js and npm may come from elsewhere than Debian (they often do); only a machine that
# has neither gets Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages="$packages nodejs npm"
fi

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages; run as root:" >&2
        echo "  apt-get update && apt-get install -y$missing" >&2
        exit 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # The package lists of a fresh machine are empty or stale.
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ -f package-lock.json ]; then
    stamp=node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
        npm ci --no-audit --no-fund --loglevel=error
    fi
fi
