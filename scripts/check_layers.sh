#!/usr/bin/env bash
# Fails when a file includes a header of a library above its own. The order is the folder list
# of the top CMakeLists.txt (each folder one library, lowest first); settings/engine sits just
# above protocol, since the store and the menu engine need only util and protocol.
set -euo pipefail
cd "$(dirname "$0")/.."
read -ra folders <<<"$(sed -n 's/^set(ORB_FOLDERS \(.*\))$/\1/p' CMakeLists.txt)"
declare -A rank
for i in "${!folders[@]}"; do rank[${folders[$i]}]=$((i * 2)); done
rank[settings/engine]=$((rank[protocol] + 1))
layer() { # the library a path belongs to
    [[ $1 == settings/engine/* ]] && echo settings/engine || echo "${1%%/*}"
}
bad=0
while IFS=: read -r file line inc; do
    from=$(layer "$file") to=$(layer "$inc")
    [[ -n ${rank[$to]:-} ]] || continue
    if ((rank[$to] > rank[$from])); then
        echo "$file:$line: $from includes $inc from $to, a library above it" >&2
        bad=1
    fi
done < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}" |
    xargs grep -Hno '^#include "[^"]*"' | sed 's/#include "\(.*\)"$/\1/')
exit $bad
