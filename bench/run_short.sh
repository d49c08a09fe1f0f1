#!/bin/sh
# Runs one benchmark program for one short pass, as the test run does. A
# program that aborts fails, and so does a benchmark that reports an error
# (the test matches "ERROR OCCURRED"): one that cannot run without a tool or a
# display fails instead of skipping. Programs that draw get the GPU tests'
# virtual display.
#   run_short.sh PROGRAM DISPLAY_FILE
set -eu
prog=$1
display_file=$2
if [ ! -s "$display_file" ]; then
    echo "no virtual display: $display_file is missing (the gpu_xvfb fixture starts one)" >&2
    exit 1
fi
DISPLAY=$(cat "$display_file")
export DISPLAY
# Benchmarks that make large inputs make small ones for this pass.
VN_BENCH_SHORT=1
export VN_BENCH_SHORT
exec "$prog" --benchmark_min_time=0.01
