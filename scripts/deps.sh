#!/bin/sh
# Installs what a task needs and is not yet on this machine, by group:
#   deps.sh build     the Linux programs and the emulator page (make build, make demo)
#   deps.sh package   building the Debian package (make deb)
#   deps.sh test      everything make test runs: build, package, and the tests' tools
#   deps.sh bench     the build, GoogleTest, and the relays the benchmark runs beside the
#                     bridge (make bench, make soak)
# Several groups may be given; none means build. Debian packages through apt-get (as
# root; otherwise it prints the one apt-get line to run), npm packages from the lock file.
# Quiet and offline when everything is already there.
set -eu
cd "$(dirname "$0")/.."

# One line per group. The test group repeats nothing: it names the groups it includes.
group_build="cmake ninja-build g++ make pkg-config libboost1.81-dev libboost-json1.81-dev libssl-dev"
group_package="dpkg-dev"
group_test_unit="googletest libgtest-dev libgmock-dev"
# The status listener's tests run promtool and a Prometheus server; the held-answers test
# moves the bridge's clock with libfaketime; the TLS tests make their certificates
# (python3-cryptography), talk over TLS (python3-websockets) and look at the handshake
# (openssl).
group_test_e2e="socat iproute2 prometheus faketime openssl python3-websockets python3-cryptography"
group_test_browser="chromium"
# The Windows executables, their zip and their tests under Wine; wixl builds the installer,
# msitools (msibuild, msiinfo) finishes and inspects it; locales gives the Russian locale in
# which Wine's ANSI code page is cp1251 (see the locale step below). OpenSSL for them is built
# from Debian's source package (scripts/openssl-mingw.sh): dpkg-source and OpenSSL's Configure.
group_test_windows="g++-mingw-w64-x86-64-posix wine wine64 zip msitools wixl locales dpkg-dev perl"
# lintian, systemd-analyze and systemd-sysusers, setpriv, man, and the example ECR client.
group_test_package="lintian systemd util-linux man-db python3-websockets"
# make bench and make soak: the relays the bridge is measured beside.
group_bench="websockify socat"

packages=""
npm_mode=""
[ $# -gt 0 ] || set -- build
for group in "$@"; do
    case "$group" in
        build)
            packages="$packages $group_build"
            [ -n "$npm_mode" ] || npm_mode=page
            ;;
        package)
            packages="$packages $group_build $group_package"
            [ -n "$npm_mode" ] || npm_mode=page
            ;;
        test)
            packages="$packages $group_build $group_package $group_test_unit $group_test_e2e"
            packages="$packages $group_test_browser $group_test_windows $group_test_package"
            npm_mode=all
            ;;
        bench)
            packages="$packages $group_build $group_test_unit $group_bench"
            [ -n "$npm_mode" ] || npm_mode=page
            ;;
        *)
            echo "deps.sh: unknown group '$group' (build, package, test, bench)" >&2
            exit 2
            ;;
    esac
done

# Node.js and npm may come from elsewhere than Debian (they often do); only a machine that
# has neither gets Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages="$packages nodejs npm"
fi

missing=""
for p in $packages; do
    case " $missing " in *" $p "*) continue ;; esac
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

# The Windows programs' OpenSSL is built from Debian's source of the version libssl-dev has
# here, and the archive keeps the sources of its newest version only: libssl-dev (with its
# runtime library) follows the archive.
case " $packages " in
    *" wixl "*)
        installed=$(dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null || true)
        candidate=$(apt-cache policy libssl-dev 2>/dev/null | sed -n 's/^ *Candidate: //p')
        if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] && [ "$installed" != "$candidate" ]; then
            if [ "$(id -u)" -ne 0 ]; then
                echo "libssl-dev is older than Debian's source; run as root:" >&2
                echo "  apt-get install -y libssl-dev libssl3 openssl" >&2
                exit 1
            fi
            echo "Upgrading: libssl-dev $installed -> $candidate"
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                libssl-dev libssl3 openssl >/dev/null
        fi
        ;;
esac

# The Wine tests read the programs' texts back under ru_RU.UTF-8, where Wine's ANSI code
# page is cp1251: a text that is not UTF-8 shows there. Made only for the test group, once.
case " $* " in
    *" test "*)
        if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
            if [ "$(id -u)" -ne 0 ]; then
                echo "Missing locale; run as root: localedef -i ru_RU -f UTF-8 ru_RU.UTF-8" >&2
                exit 1
            fi
            localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
        fi
        ;;
esac

# The page embeds Bootstrap and jQuery (dependencies); the browser test's driver and
# WebSocket library are devDependencies, fetched only for the tests.
if [ -f package-lock.json ]; then
    stamp=node_modules/.package-lock.json
    wanted="node_modules/bootstrap node_modules/jquery"
    [ "$npm_mode" = all ] && wanted="$wanted node_modules/playwright-core node_modules/ws"
    fetch=""
    if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
        fetch=yes
    fi
    for d in $wanted; do
        [ -d "$d" ] || fetch=yes
    done
    if [ -n "$fetch" ]; then
        if [ "$npm_mode" = all ]; then
            npm ci --no-audit --no-fund --loglevel=error
        else
            npm ci --omit=dev --no-audit --no-fund --loglevel=error
        fi
    fi
fi
