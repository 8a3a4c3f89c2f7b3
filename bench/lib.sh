# shellcheck shell=bash
# Shared by the bench scripts: tools, loopback addresses, the simulator, the
# reference streams and one timed run of dralmo or socat.

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../scripts/common.sh
source "$bench_dir/../scripts/common.sh"

# DRALMO_BENCH_BIN: another build of dralmo to measure beside this one.
dralmo_bin="${DRALMO_BENCH_BIN:-$build_dir/dralmo}"
simulator_bin="$build_dir/tools/dralmo-device-simulator"
cache_dir="$build_dir/bench/cache"
work_dir="$build_dir/bench/work"
MB=$((1 << 20))

# What the benchmarks need beyond the build: /usr/bin/time and socat.
ensure_bench_packages() {
    packages+=(time socat)
    ensure_packages
}

# Configures like build_all, but builds only what the benchmarks run.
build_bench_targets() {
    cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
        && cmake --build "$build_dir" -j "$(nproc)" --target dralmo dralmo-device-simulator
}

# prepare_bench BUILD: installs what the benchmarks need, builds their
# targets if BUILD is 1, and checks that the binaries are there.
prepare_bench() {
    local build=$1 binary
    ensure_bench_packages || return 1
    if [ "$build" -eq 1 ]; then
        mkdir -p "$build_dir"
        if ! build_bench_targets >"$build_dir/bench-build.log" 2>&1; then
            tail -n 30 "$build_dir/bench-build.log" >&2
            echo "build failed (whole log: $build_dir/bench-build.log)" >&2
            return 1
        fi
    fi
    for binary in "$dralmo_bin" "$simulator_bin"; do
        [ -x "$binary" ] || { echo "missing $binary: build first" >&2; return 1; }
    done
}

# Whatever a script started in the background ends with it, also on ^C.
simulator_pid=
feeder_pid=
bench_cleanup() {
    [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null
    [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null
    return 0
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# Each run gets its own address, 127.0.0.200 to 127.0.0.250 (block 0 of
# test_address), round robin.
next_host=200
next_address() {
    address=$(test_address 0 "$next_host") || exit 1
    next_host=$((next_host == 250 ? 200 : next_host + 1))
}

# start_simulator ADDRESS LOG LIFETIME_S OPTION...: starts the device
# simulator on ADDRESS:8000 and waits until it listens; sets simulator_pid.
start_simulator() {
    local address=$1 log=$2 lifetime=$3
    shift 3
    "$simulator_bin" --address "$address" --port 8000 --lifetime-ms $((lifetime * 1000)) "$@" \
        2>"$log" </dev/null &
    simulator_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        grep -q " listening $address:8000" "$log" 2>/dev/null && return 0
        kill -0 "$simulator_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "simulator did not listen on $address:8000:" >&2
    sed 's/^/  /' "$log" >&2
    stop_simulator
    return 1
}

# Waits a few seconds for the simulator to end by itself (it does once its
# peer has gone), then ends it.
stop_simulator() {
    [ -n "$simulator_pid" ] || return 0
    local i
    for ((i = 0; i < 50; i++)); do
        kill -0 "$simulator_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$simulator_pid" 2>/dev/null
    wait "$simulator_pid" 2>/dev/null
    simulator_pid=
}

# reference KIND BYTES: the simulator's --blast stream of that kind, recorded
# by record.py into the cache (once per bench invocation, since a rebuilt
# simulator may send other bytes). Longer recordings serve shorter ones: a
# blast of N bytes is the first N bytes of a longer one. Sets reference_file.
declare -A reference_size=()
reference() {
    local kind=$1 bytes=$2
    reference_file="$cache_dir/sent-$kind.bin"
    if [ "${reference_size[$kind]:-0}" -ge "$bytes" ]; then
        return 0
    fi
    mkdir -p "$cache_dir"
    next_address
    start_simulator "$address" "$cache_dir/sent-$kind.log" 60 \
        --blast "$bytes" --blast-kind "$kind" || return 1
    if ! python3 "$bench_dir/record.py" "$address" "$bytes" "$reference_file"; then
        stop_simulator
        return 1
    fi
    stop_simulator
    reference_size[$kind]=$bytes
}

# history_file BYTES: an earlier capture of call-record lines of at most
# BYTES, ending after a whole line, made once from the 'lines' stream and
# kept in the cache. Sets history_path.
history_file() {
    local bytes=$1
    history_path="$cache_dir/history-$((bytes / MB))M.txt"
    [ -s "$history_path" ] && return 0
    if [ "$bytes" -gt $((256 * MB)) ]; then
        # Long ones repeat the one of 100 MB, up to a whole line.
        local path
        history_file $((100 * MB)) || return 1
        path=$history_path
        history_path="$cache_dir/history-$((bytes / MB))M.txt"
        python3 - "$path" "$bytes" "$history_path.part" <<'EOF' || return 1
import sys
source, size, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(source, "rb") as f:
    block = f.read()
with open(target, "wb") as f:
    left = size
    while left >= len(block):
        f.write(block)
        left -= len(block)
    part = block[:left]
    f.write(part[: part.rindex(b"\n") + 1])
EOF
        mv "$history_path.part" "$history_path"
        return 0
    fi
    reference lines "$bytes" || return 1
    python3 - "$reference_file" "$bytes" "$history_path.part" <<'EOF' || return 1
import sys
source, size, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(source, "rb") as f:
    data = f.read(size)
data = data[: data.rindex(b"\n") + 1]
with open(target, "wb") as f:
    f.write(data)
EOF
    mv "$history_path.part" "$history_path"
}

# same_as_prefix FILE SOURCE BYTES: FILE holds exactly the first BYTES of
# SOURCE.
same_as_prefix() {
    local file=$1 source=$2 bytes=$3
    [ -f "$file" ] && [ "$(stat -c %s "$file")" -eq "$bytes" ] \
        && cmp -s -n "$bytes" "$file" "$source"
}

# timed RESULT TIMEOUT_S COMMAND...: runs COMMAND under /usr/bin/time (and
# timeout), leaving "user sys maxrss_kb wall status" as RESULT's last line.
timed() {
    local result=$1 limit=$2
    shift 2
    /usr/bin/time -o "$result" -f '%U %S %M %e %x' timeout -k 5 "$limit" "$@"
}
