#!/usr/bin/env bash
# Installs what is missing, builds Tarn, starts the bundled station simulator
# with its demo servers and starts Tarn against them, with a demo profile of its
# own (the user's own profile is never touched) and LAN discovery on loopback.
# Without a display, Tarn runs on a virtual display (Xvfb) and a screenshot of
# its main window is saved; the script prints the screenshot's path.
#
# TARN_DEMO_NO_SERVERS=1 starts with no stored server, as a new user would: Tarn
# offers to add one, and the add dialog's search list shows every demo server
# (servers already in the list are never offered again, so with the stored demo
# list the search finds nothing new).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"${TARN_JOBS:-2}" --target tarn station-sim TarnIEMenuExt

# Everything Tarn reads lives beside its executable: give the demo its own copy.
demo=$root/build/demo
rm -rf "$demo"; mkdir -p "$demo/Config" "$demo/home"
cp build/bin/tarn build/bin/TarnIEMenuExt "$demo/"
cp -r build/bin/Lang build/bin/Help "$demo/" 2>/dev/null || true
cat > "$demo/Config/main.ini" <<INI
[Main]
RegRootPath=TarnDemo
BroadcastAddress=127.255.255.255
INI
export XDG_CONFIG_HOME=$demo/home
runtime=$(mktemp -d); chmod 700 "$runtime"; export XDG_RUNTIME_DIR=$runtime

pids=()
# Last started, first stopped: Tarn goes before the display it draws on.
cleanup() { for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

# The demo profile lists the simulator's servers, as if the user had added them:
# the stored server list of the profile file ("NASView", one section per server),
# in the profile's typed text format. A password is stored the way Tarn stores it
# (RC4 keyed with the MD5 of the user name, of "p" and the password); without
# OpenSSL's legacy provider the password is left out and Tarn asks for it.
write_demo_profile() {
  local log=$1 file=$2 i=0 line addr port account name user pass hex
  umask 077
  mkdir -p "$(dirname "$file")"
  {
    while IFS= read -r line; do
      case $line in server\ *) ;; *) continue ;; esac
      addr=$(sed -n 's/.* address=\([^ ]*\).*/\1/p' <<<"$line")
      port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$line")
      account=$(sed -n 's/.* account=\([^ ]*\).*/\1/p' <<<"$line")
      name=${line##* name=}
      user=""; pass=""; hex="00"
      if [ "$account" != none ]; then
        user=${account%%:*}; pass=${account#*:}
        hex=$(printf 'p%s' "$pass" | openssl enc -rc4 -provider legacy -provider default -nosalt \
          -K "$(printf '%s' "$user" | md5sum | cut -c1-32)" 2>/dev/null | xxd -p | tr -d '\n') || hex=""
        [ -n "$hex" ] || hex="00"
      fi
      printf '[NASView/%d]\n' "$i"
      printf '"SvrName"="%s"\n' "$(sed 's/[\\"]/\\&/g' <<<"$name")"
      printf '"IPAddr"="%s"\n"DomainName"=""\n"Username"="%s"\n' "$addr" "$user"
      printf '"AddedType"=dword:00000001\n"UseDefaultSocketPort"=dword:00000000\n'
      printf '"Password"=hex:%s\n' "$(sed 's/../&,/g; s/,$//' <<<"$hex")"
      printf '"SockPort"=dword:%08x\n"RefreshTime"=dword:00000003\n\n' "$port"
      i=$((i + 1))
    done <"$log"
    printf '[NASView]\n"AddedNASCount"=dword:%08x\n' "$i"
  } >"$file"
}

if [ -x build/bin/station-sim ]; then
  # Each demo server on an address of its own (127.0.0.1, 127.0.0.2, ...): the
  # search list tells servers apart by the address their answer comes from, so on
  # one shared address all of them would show as a single server.
  build/bin/station-sim --demo --spread-addresses --broadcast 127.255.255.255 >"$demo/station-sim.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^ready' "$demo/station-sim.log" && break; sleep 0.1; done
  echo "Station simulator (demo servers):"; cat "$demo/station-sim.log"
  if [ -z "${TARN_DEMO_NO_SERVERS:-}" ]; then
    write_demo_profile "$demo/station-sim.log" "$XDG_CONFIG_HOME/TarnDemo/Tarn.conf"
  fi
fi

if [ -n "${DISPLAY:-}" ]; then
  "$demo/tarn" "$@"
  exit 0
fi

# No display: a virtual one, a tray host on it, and a screenshot of the main window.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 --SetDockType true \
  --transparent true --alpha 0 --tint 0x808080 >/dev/null 2>&1 &
pids+=($!)
"$demo/tarn" "$@" &
tarn=$!
pids+=($tarn)
xdotool search --sync --onlyvisible --name '^Tarn$' >/dev/null
sleep "${TARN_SHOT_DELAY:-3}"
shot=$demo/screenshot.png
import -window root "$shot"
echo "Screenshot of Tarn's main window: $shot"
if [ -n "${TARN_EXIT_AFTER_SHOT:-}" ]; then exit 0; fi
echo "Tarn runs on the virtual display $display; press Ctrl+C to stop."
wait "$tarn"
