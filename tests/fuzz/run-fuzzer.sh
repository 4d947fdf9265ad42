#!/bin/sh
# run-fuzzer.sh TARGET WORKDIR SEEDS SECONDS: fuzzes for SECONDS from the
# seeds; a failing input is left in WORKDIR/artifacts to be kept as a seed.
set -eu
target=$1 work=$2 seeds=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
exec "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
