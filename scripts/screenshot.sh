#!/usr/bin/env bash
# Makes the pictures of Tarn that the README, the AppStream data and the help
# pages show, from the running program on a virtual display (Xvfb) with a tray
# host (trayer), against the bundled station simulator's demo servers:
#
#   docs/screenshots/main-window.png          the main window, the drop area and the tray
#   src/resources/help/images/main-window-en.png   the main window alone, in English
#   src/resources/help/images/main-window-de.png   the same with the German library
#
# Nothing here touches the user's own profile; LAN discovery stays on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"${TARN_JOBS:-2}" --target tarn station-sim tarn_lang

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A program directory of its own, beside which the demo's main.ini lies.
mkdir -p "$work/program/Config" "$work/home"
cp build/bin/tarn "$work/program/"
cp -r build/bin/Lang "$work/program/"
cat >"$work/program/Config/main.ini" <<INI
[Main]
RegRootPath=TarnShot
BroadcastAddress=127.255.255.255
INI
export XDG_CONFIG_HOME=$work/home XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

build/bin/station-sim --demo --spread-addresses --broadcast 127.255.255.255 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log"; exit 1; }

# The profile lists the demo servers whose service is on, without passwords
# (the demo servers need none), as if the user had added them.
profile=$XDG_CONFIG_HOME/TarnShot/Tarn.conf
mkdir -p "$(dirname "$profile")"
i=0
{
  while IFS= read -r line; do
    case $line in server\ *enabled=1*) ;; *) continue ;; esac
    addr=$(sed -n 's/.* address=\([^ ]*\).*/\1/p' <<<"$line")
    port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$line")
    account=$(sed -n 's/.* account=\([^ ]*\).*/\1/p' <<<"$line")
    [ "$account" = none ] || continue
    name=${line##* name=}
    printf '[NASView/%d]\n"SvrName"="%s"\n"IPAddr"="%s"\n"DomainName"=""\n"Username"=""\n' "$i" "$name" "$addr"
    printf '"AddedType"=dword:00000001\n"UseDefaultSocketPort"=dword:00000000\n"Password"=hex:00\n'
    printf '"SockPort"=dword:%08x\n"RefreshTime"=dword:00000003\n\n' "$port"
    i=$((i + 1))
  done <"$work/sim.log"
  printf '[NASView]\n"AddedNASCount"=dword:%08x\n\n' "$i"
  printf '[DropArea]\n"EnableDropArea"=dword:00000001\n'
} >"$profile"
chmod 600 "$profile"

# Free display numbers: Xvfb says which one it took.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1040x720x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 number <&"$fd"
export DISPLAY=:$number
trayer --edge bottom --align right --widthtype pixel --width 160 --height 32 --SetDockType true \
  --transparent true --alpha 0 --tint 0x808080 >/dev/null 2>&1 &
pids+=($!)

# shot LANG OUT-WINDOW [OUT-SCREEN]
shot() {
  local lang=$1 window_out=$2 screen_out=${3:-}
  LANG=$lang LC_ALL= LC_MESSAGES= LANGUAGE= "$work/program/tarn" &
  local tarn=$!
  pids+=($tarn)
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^Tarn$' 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "Tarn's window did not appear"; exit 1; }
  # The servers answer, their lists fill and the tray and drop area settle.
  sleep "${TARN_SHOT_DELAY:-6}"
  import -window "$id" "$window_out"
  if [ -n "$screen_out" ]; then
    # The empty screen (black, no window manager) becomes a quiet backdrop.
    import -window root png:- | convert - -fill '#46606c' -draw 'color 0,0 floodfill' "$screen_out"
  fi
  kill "$tarn"
  wait "$tarn" 2>/dev/null || true
}

mkdir -p docs/screenshots src/resources/help/images
shot en_US.UTF-8 src/resources/help/images/main-window-en.png docs/screenshots/main-window.png
shot de_DE.UTF-8 src/resources/help/images/main-window-de.png
# No text chunks with dates: the same picture gives the same bytes.
for f in docs/screenshots/main-window.png src/resources/help/images/main-window-*.png; do
  mogrify -strip "$f"
done
echo "Pictures written:"
ls -l docs/screenshots/main-window.png src/resources/help/images/main-window-*.png
