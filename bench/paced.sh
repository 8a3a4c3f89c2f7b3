# shellcheck shell=bash
# bench/run --paced: data that arrives in pieces at a fixed period, the way
# a serial line delivers it, beside the same bytes in one burst; dralmo and
# socat, offscreen or (--window) in a window on Xvfb. Sourced by bench/run
# after lib.sh.

# paced_main COUNT SIZE PERIOD_MS RUNS WINDOW TIMEOUT_S
paced_main() {
    local count=$1 size=$2 period=$3 runs=$4 window=$5 limit=$6
    local results="$work_dir/paced.tsv" index kind tool
    : >"$results"
    local failed=0
    if [ "$window" -eq 1 ]; then
        start_xvfb || return 1
    fi
    echo "dralmo bench, paced: $count pieces of $size bytes every $period ms, $runs run(s)," \
        "$([ "$window" -eq 1 ] && echo "in a window on Xvfb" || echo offscreen)"
    # Interleaved, so that the machine's load falls on every case alike.
    for ((index = 1; index <= runs; index++)); do
        for tool in dralmo socat; do
            for kind in paced burst; do
                printf '  %-6s %-5s run %d ... ' "$tool" "$kind" "$index"
                if paced_once "$tool" "$kind" "$index" "$count" "$size" "$period" "$limit"; then
                    tail -n 1 "$results" | awk -F'\t' '{ printf "%.3f s CPU, %.1f s wall\n", $4 + $5, $6 }'
                else
                    echo FAILED
                    failed=1
                fi
            done
        done
    done
    stop_xvfb
    echo
    python3 "$bench_dir/paced_report.py" "$results" "$count" "$size" "$period" || failed=1
    return $failed
}

# paced_once TOOL KIND INDEX COUNT SIZE PERIOD_MS TIMEOUT_S: one run; appends
# "tool kind index user sys wall status check" to the results.
paced_once() {
    local tool=$1 kind=$2 index=$3 count=$4 size=$5 period=$6 limit=$7
    local dir="$work_dir/paced-$tool-$kind-$index"
    rm -rf "$dir"
    mkdir -p "$dir"
    local pieces=$count piece=$size every=$period
    if [ "$kind" = burst ]; then
        pieces=1 piece=$((count * size)) every=0
    fi
    next_address
    python3 "$bench_dir/pace.py" "$address" "$pieces" "$piece" "$every" "$dir/sent.bin" \
        $((limit + 30)) 2>"$dir/device.log" </dev/null &
    simulator_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        grep -q listening "$dir/device.log" 2>/dev/null && break
        sleep 0.05
    done

    local status=0
    if [ "$tool" = socat ]; then
        mkfifo "$dir/feed"
        { printf '\x1b\x02\x0d\x00'; exec sleep $((limit + 10)); } >"$dir/feed" &
        feeder_pid=$!
        (cd "$dir" && timed "$dir/time.txt" "$limit" \
            socat -T 3 - "TCP:$address:8000" <"$dir/feed" >"$dir/capture.txt" 2>"$dir/socat.log") \
            || status=$?
        kill "$feeder_pid" 2>/dev/null
        wait "$feeder_pid" 2>/dev/null
        feeder_pid=
    else
        (cd "$dir" && timed "$dir/time.txt" "$limit" \
            "$dralmo_bin" "$address" capture.txt 2>"$dir/dralmo.log" </dev/null) \
            || status=$?
    fi
    stop_simulator

    local check=ok
    cmp -s "$dir/capture.txt" "$dir/sent.bin" || check=differs
    local user sys wall
    read -r user sys _ wall _ <<<"$(tail -n 1 "$dir/time.txt" 2>/dev/null)"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$tool" "$kind" "$index" \
        "${user:--}" "${sys:--}" "${wall:--}" "$status" "$check" >>"$results"
    if [ "$status" -ne 0 ] || [ "$check" != ok ]; then
        echo "$tool $kind run $index: status $status, capture $check; kept in $dir" >&2
        return 1
    fi
    rm -rf "$dir"
}

# A display of its own for the window case: Xvfb picks a free number.
xvfb_pid=
start_xvfb() {
    command -v Xvfb >/dev/null || packages+=(xvfb)
    ensure_packages || return 1
    local number_file="$work_dir/xvfb-display"
    : >"$number_file"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" \
        >"$work_dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [ -s "$number_file" ] && break
        sleep 0.05
    done
    [ -s "$number_file" ] || { echo "Xvfb did not start (log: $work_dir/xvfb.log)" >&2; return 1; }
    export DISPLAY=":$(tr -d '\n' <"$number_file")"
    export QT_QPA_PLATFORM=xcb
}

stop_xvfb() {
    [ -n "$xvfb_pid" ] || return 0
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}
