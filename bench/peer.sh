#!/bin/sh
# What an administrator would otherwise write: the same dispatch as a POSIX
# shell script. Decodes the two words, reads each set event's action from
# Quillmet.INI beside the script with awk, and starts it in the background.
# (Values are taken as they stand: no quotes, no Windows splitting.)
ini="$(dirname "$0")/Quillmet.INI"
alarm=$(( 0x${1:-0} )) 2>/dev/null || alarm=0
warning=$(( 0x${2:-0} )) 2>/dev/null || warning=0

value() {
  awk -v section="$1" -v key="$2" '
    /^[ \t]*\[/ { name = $0; sub(/^[ \t]*\[/, "", name); sub(/\].*/, "", name)
                  inside = (toupper(name) == section); next }
    inside && index($0, "=") { k = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
                  if (toupper(k) == key) { v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", v); print v; exit } }
  ' "$ini"
}

run() {
  process=$(value "$1" PROCESS)
  args=$(value "$1" ARGS)
  folder=$(value "$1" WORKFOLDER)
  [ -n "$process" ] || return 0
  # shellcheck disable=SC2086
  ( if [ -n "$folder" ]; then cd "$folder" || exit 0; fi; exec "$process" $args ) &
}

# The events as bench/run wrote them beside the script: WORD MASK SECTION.
while read -r word mask section; do
  if [ "$word" = warning ]; then bits=$warning; else bits=$alarm; fi
  [ $((bits & mask)) -ne 0 ] && run "$section"
done < "$(dirname "$0")/events"
exit 0
