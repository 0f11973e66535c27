#!/usr/bin/env bash
# The real program on a (virtual) X display: its main window appears and its page reaches the host through the
# bridge (launch_args answered). Usage: program_gui_test.sh <path to nimbra>
set -uo pipefail
exe=$1
if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
home=$(mktemp -d /tmp/nimbra-gui-XXXXXX)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home"/{data,config,tmp} && mkdir -m 700 "$home/run"
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  NIMBRA_TRACE_IPC=1 "$exe" 2>"$home/err.log" &
pid=$!
for _ in $(seq 1 150); do
  if grep -qE "nimbra: ipc main launch_args (#[^ ]+ )?ok" "$home/err.log" &&
     xwininfo -root -tree | grep '"Nimbra"' | grep -q '1360x800'; then
    echo "main window shown; launch_args answered through the bridge"
    # The windows made after the main one (related to its view) start without toolkit complaints.
    sleep 3
    if grep "CRITICAL" "$home/err.log"; then echo "the start printed toolkit complaints"; exit 1; fi
    exit 0
  fi
  sleep 0.2
done
echo "the main window or the bridge round trip did not appear"; cat "$home/err.log"; xwininfo -root -tree | grep -i nimbra
exit 1
