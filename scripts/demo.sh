#!/bin/sh
# Runs the bridge against the terminal simulator until Ctrl+C.
#   demo.sh eth   morva-json-eth over TCP
#   demo.sh usb   morva-json-usb over a pseudo-terminal
#   demo.sh eth sim/scenarios/decline.json   the simulator runs that scenario
set -eu
cd "$(dirname "$0")/.."
mode=${1:-eth}
scenario=${2:-}
bin=build/default
sim=$bin/sim/morva-term-sim
eth=$bin/cmd/morva-json-eth/morva-json-eth
usb=$bin/cmd/morva-json-usb/morva-json-usb

need() {
    if [ ! -x "$1" ]; then
        echo "demo: $1 is not built yet" >&2
        exit 1
    fi
}

need "$sim"
set --
if [ -n "$scenario" ]; then
    set -- --scenario "$scenario"
fi
workdir=$(mktemp -d)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT INT TERM

case "$mode" in
    eth)
        need "$eth"
        port=${MORVA_DEMO_TERMINAL_PORT:-2000}
        "$sim" --listen "127.0.0.1:$port" "$@" &
        pids="$pids $!"
        sleep 0.3
        (cd "$workdir" && exec "$OLDPWD/$eth" -ip 127.0.0.1 -port "$port") &
        pids="$pids $!"
        ;;
    usb)
        need "$usb"
        "$sim" --pty "$workdir/COM5" "$@" &
        pids="$pids $!"
        # The bridge probes COM5 once, so the simulator's link must be there first.
        tries=0
        while [ ! -e "$workdir/COM5" ] && [ $tries -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        (cd "$workdir" && MORVA_COM_DIR="$workdir" exec "$OLDPWD/$usb" -p 5) &
        pids="$pids $!"
        ;;
    *)
        echo "usage: demo.sh eth|usb" >&2
        exit 2
        ;;
esac

echo
echo "Emulator page: http://127.0.0.1:3000/   (Ctrl+C stops the demo)"
echo
wait
