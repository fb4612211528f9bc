#!/usr/bin/env bash
# Makes Wine prefixes for the tests and starts their servers.
#   wine-prefix.sh template DIR        make DIR a fresh 64-bit prefix set up for tests (once)
#   wine-prefix.sh clone TEMPLATE DIR  make DIR a cheap copy of TEMPLATE and start its server
# Test set-up: no crash dialog, the null graphics driver (windows exist without a display).
set -euo pipefail
# Wine runs here without address randomization, as in the tests: a randomized heap
# of the 64-bit loader now and then takes the page Wine needs at 0x7ffe0000 and the
# process ends at its start (testing/harness/wine.py says more).
if (( (0x$(cat /proc/$$/personality) & 0x0040000) == 0 )); then
  exec setarch -R bash "$0" "$@"
fi
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

# A persistent server, and the session's own processes (services, desktop) started
# with their output going nowhere: started by a test program instead, they would
# inherit its output pipes and keep whoever reads them waiting.
start_server() {
  WINEPREFIX="$1" wineserver -p </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$1" /usr/lib/wine/wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
}

make_template() {
  local dir; dir=$(realpath -m "$1")
  [[ -f "$dir/.corvane-ready" ]] && return
  rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
  export WINEPREFIX=$dir
  wineboot -i </dev/null >/dev/null 2>&1
  local reg=/usr/lib/wine/wine64
  $reg reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  $reg reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$dir/.corvane-ready"
}

clone_prefix() {
  local template dir; template=$(realpath -m "$1"); dir=$(realpath -m "$2")
  make_template "$template"
  WINEPREFIX=$dir wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
  cp -al "$template" "$dir"
  for hive in system.reg user.reg userdef.reg; do
    rm -f "$dir/$hive"; cp "$template/$hive" "$dir/$hive"
  done
  rm -f "$dir/.corvane-ready" "$dir/wineserver"
  start_server "$dir"
}

case "${1:-}" in
  template) make_template "$2" ;;
  clone) clone_prefix "$2" "$3" ;;
  *) echo "usage: wine-prefix.sh template DIR | clone TEMPLATE DIR" >&2; exit 2 ;;
esac
