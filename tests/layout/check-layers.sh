#!/usr/bin/env bash
# Include arrows run downwards only: a room may include its own level and the levels
# below it, never one above. Prints every arrow that points upwards and fails then.
set -u
src=${1:?usage: check-layers.sh SRC_DIR}
level() {
  case $1 in
    platform|resources) echo 0 ;;
    base) echo 1 ;;
    net) echo 2 ;;
    servers|tasks) echo 3 ;;
    intake|settings) echo 4 ;;
    app) echo 5 ;;
    *) echo -1 ;;
  esac
}
status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  from=$(level "$room")
  [ "$from" -lt 0 ] && continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")
    to=$(level "$target")
    if [ "$to" -gt "$from" ]; then
      echo "upward include: $line"
      status=1
    fi
  done < <(grep -rnE '#include "[a-z]+/' "$dir" || true)
done
exit $status
