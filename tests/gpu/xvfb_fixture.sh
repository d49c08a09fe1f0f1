#!/bin/sh
# Starts or stops the virtual X server that the GPU tests draw on.
#   xvfb_fixture.sh start FILE   starts one on a free display and writes ":N"
#                                into FILE once it accepts clients
#   xvfb_fixture.sh stop FILE    stops the server named by FILE.pid
set -eu

cmd=${1:-}
file=${2:-}
if [ -z "$cmd" ] || [ -z "$file" ]; then
    echo "usage: $0 start|stop FILE" >&2
    exit 2
fi

stop() {
    if [ -f "$file.pid" ]; then
        pid=$(cat "$file.pid")
        if kill "$pid" 2>/dev/null; then
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
                sleep 0.1
                i=$((i + 1))
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$file" "$file.pid" "$file.fd"
}

case $cmd in
start)
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "Xvfb is not installed: the GPU tests need it (package xvfb)" >&2
        exit 1
    fi
    stop
    : >"$file.fd"
    # A session of its own and no inherited output, so that the test runner
    # does not wait for the server when this script ends. -displayfd picks a
    # free display and writes its number once the server is ready. Without
    # -noreset the server starts over whenever its last client leaves, and a
    # program connecting at that moment (a test's short xdotool calls leave
    # often) is closed with the rest and dies of a lost display.
    setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 2048x1536x24 \
        </dev/null >"$file.log" 2>&1 3>"$file.fd" &
    pid=$!
    echo "$pid" >"$file.pid"
    i=0
    while [ $i -lt 300 ]; do
        if [ -s "$file.fd" ]; then
            n=$(head -n 1 "$file.fd" | tr -dc '0-9')
            if [ -n "$n" ]; then
                echo ":$n" >"$file"
                rm -f "$file.fd"
                echo "Xvfb :$n (pid $pid)"
                exit 0
            fi
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "Xvfb exited at start-up:" >&2
            cat "$file.log" >&2 || true
            rm -f "$file.pid" "$file.fd"
            exit 1
        fi
        sleep 0.1
        i=$((i + 1))
    done
    echo "Xvfb did not become ready within 30 s" >&2
    stop
    exit 1
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop FILE" >&2
    exit 2
    ;;
esac
