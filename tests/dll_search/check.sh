#!/usr/bin/env bash
# DLLs of system names planted beside the Windows program are never loaded by it.
#
# The program is copied into a Downloads folder of the Wine prefix with a planted DLL (one that
# marks its own loading) under each name the program loads that is not one of Windows' KnownDLLs,
# and Windows' load order is forced for those names: a DLL file found on the search path comes
# first (WINEDLLOVERRIDES=name=n,b; Wine otherwise prefers its own built-in DLLs to any file,
# and with "n" alone it would refuse its System32 copies, which are built-in ones, so that the
# program could load none). The names are those the program loads itself that are not
# KnownDLLs, and those the system DLLs it uses load in turn under Wine (crypt32 and jsproxy
# for winhttp, dnsapi for iphlpapi, version, uxtheme, ucrtbase; when a window is drawn,
# comctl32, and msimg32 for uxtheme), as WINEDEBUG=+loaddll lists them for a start, the calls
# below, the update check at start and the desktop's message boxes. A control program that
# loads each by bare name must find every planted one, so the check can see a load of each.
# The program then runs with the serve host and answers calls that use those DLLs (network,
# power, speed test, a junk scan, the rules' update), each with a reply; no planted DLL may
# have been loaded. With --drawn it runs as the desktop instead (on a display; the WebView2
# runtime is missing under Wine and no browser can start here): it draws the notice that the
# runtime is missing and the message box with the page's address; again none may load.
# Arguments: [--drawn] orvik-cleaner.exe, the planted DLL, the control program, the box
# watcher, the Wine prefix.
set -eu
drawn=
if [ "$1" = --drawn ]; then drawn=1; shift; fi
exe=$1 planted=$2 control=$3 watcher=$4 prefix=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/wine-env"
names="iphlpapi mswsock bcrypt winhttp powrprof wtsapi32 pdh crypt32 jsproxy dnsapi version uxtheme secur32 dhcpcsvc
  msimg32 comctl32"
windows_folder='C:\users\Public\Downloads\orvik-dll-search'
folder=

# Sets up the prefix $1 (its own home, XDG folders and TMPDIR, where its server's socket is, as
# for every other program of it) with the program and the planted DLLs in its Downloads folder,
# and makes sure that the control sees each planted DLL load. Ends in that folder.
plant() {
  orvik_wine_env "$1"
  "$root/tools/wine-prefix-setup" "$1" >/dev/null
  folder="$1/drive_c/users/Public/Downloads/orvik-dll-search"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$exe" "$folder/orvik-cleaner.exe"
  cp "$control" "$folder/control.exe"
  cp "$watcher" "$folder/wait_for_boxes.exe"
  for name in $names; do cp "$planted" "$folder/$name.dll"; done
  # For the control and the program only: the watcher, beside them, loads Wine's own.
  # shellcheck disable=SC2086
  planted_order="$WINEDLLOVERRIDES;$(echo $names | tr ' ' ',')=n,b"
  cd "$folder"
  # shellcheck disable=SC2086
  WINEDLLOVERRIDES=$planted_order /usr/lib/wine/wine64 "$windows_folder\\control.exe" \
    $(for name in $names; do echo "$name.dll"; done) </dev/null >/dev/null 2>&1 || true
  for name in $names; do
    if [ ! -f "$folder/$name.dll.loaded" ]; then
      echo "the control did not load the planted $name.dll: this check cannot see its load" >&2
      exit 1
    fi
  done
  rm -f "$folder"/*.loaded
}

# Fails when any planted DLL left its mark.
check_none_loaded() {
  local loaded
  loaded=$(cd "$folder" && ls -- *.loaded 2>/dev/null || true)
  if [ -n "$loaded" ]; then
    echo "loaded from beside the program:" $loaded >&2
    exit 1
  fi
}

# The desktop: the notice and the address box drawn, then the program ended with the prefix's
# server (a Wine desktop must not outlive its display).
if [ -n "$drawn" ]; then
  trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$folder"' EXIT
  plant "$prefix"
  # The notice is shown once per machine.
  /usr/lib/wine/wine64 reg delete 'HKLM\SOFTWARE\OrvikCleaner' /v RuntimeNoticeShown /f </dev/null >/dev/null 2>&1 || true
  WINEDLLOVERRIDES="$planted_order;winebrowser.exe=d" ORVIK_HOST=webview2 ORVIK_USAGE_URL=https://127.0.0.1:9/ \
    ORVIK_RULES_URL=https://127.0.0.1:9/ ORVIK_UPDATE_URL=https://127.0.0.1:9/ \
    /usr/lib/wine/wine64 "$windows_folder\\orvik-cleaner.exe" </dev/null >"$folder/desktop.out" 2>"$folder/desktop.err" &
  pid=$!
  shown=yes
  /usr/lib/wine/wine64 "$windows_folder\\wait_for_boxes.exe" "Orvik Cleaner" 2 90 </dev/null >/dev/null 2>&1 || shown=no
  sleep 1
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  check_none_loaded
  if [ "$shown" != yes ]; then
    echo "the program did not show the notice and the address box" >&2
    cat "$folder/desktop.err" >&2
    exit 1
  fi
  exit 0
fi

trap 'rm -rf "$folder"' EXIT
plant "$prefix"
out="$folder/serve.out"
WINEDLLOVERRIDES=$planted_order ORVIK_HOST=serve ORVIK_SERVE_PORT= ORVIK_USAGE_URL=https://127.0.0.1:9/ \
  ORVIK_RULES_URL=https://127.0.0.1:9/ ORVIK_UPDATE_URL=https://127.0.0.1:9/ ORVIK_SPEED_ORIGIN=http://127.0.0.1:9 \
  /usr/lib/wine/wine64 "$windows_folder\\orvik-cleaner.exe" </dev/null >"$out" 2>"$folder/serve.err" &
pid=$!
for _ in $(seq 1 90); do
  [ -s "$out" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
# The program's own line ends in CR LF: without the CR the token goes into a header.
url=$(head -n1 "$out" | tr -d '\r')
if [ -z "$url" ]; then
  kill "$pid" 2>/dev/null || true
  check_none_loaded
  echo "the program printed no address" >&2
  cat "$folder/serve.err" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
origin=${url%/index.html*}
token=${url##*token=}
# Every call must be answered (a failure of the network is an answer): a refused call would
# leave its DLLs unchecked.
unanswered=
for call in live_stats sys_info power_state drives app_info get_settings speed_test update_rules \
  'clean_scan={"module":"junk"}' recycle_info startup_list services_list winupdate_status; do
  command=${call%%=*} args={}
  [ "$call" = "$command" ] || args=${call#*=}
  reply=$(curl -s --max-time 60 -H "X-Orvik-Token: $token" -H 'Content-Type: application/json' \
    -d "{\"label\":\"main\",\"cmd\":\"$command\",\"args\":$args}" "$origin/ipc" || true)
  case "$reply" in '{"ok":'*) ;; *) unanswered="$unanswered $command" ;; esac
done
sleep 2
alive=yes
kill -0 "$pid" 2>/dev/null || alive=no
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
check_none_loaded
if [ -n "$unanswered" ]; then
  echo "calls not answered:$unanswered" >&2
  exit 1
fi
if [ "$alive" != yes ]; then
  echo "the program ended during the calls" >&2
  cat "$folder/serve.err" >&2
  exit 1
fi
echo "no planted DLL was loaded ($(echo $names))"
