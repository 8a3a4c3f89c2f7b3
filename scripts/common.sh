# Shared by the demo and test commands: install what is missing, then
# configure and build into build/.

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root_dir/build"

# fonts-noto-core: Noto Sans Symbols 2 has the control pictures the text
# area shows for control bytes (no font of a default installation has them).
# dpkg-dev: dpkg-shlibdeps, with which CPack works out the Debian package's
# dependencies; systemd: systemd-analyze, which checks the package's units.
# xvfb, xauth: an X server for the test of what a middle click pastes.
# lintian: the package test checks the package with it.
# ser2net, socat: a serial-port server in raw, telnet and RFC 2217 mode, on a
# pty pair, for the end-to-end test through a real server.
packages=(cmake g++ make qt6-base-dev fonts-dejavu-core fonts-noto-core iproute2 util-linux dpkg-dev systemd
          xvfb xauth lintian ser2net socat)

# test_address BLOCK INDEX: the loopback address the tests' TestAddress gives,
# 127.<N + BLOCK>.<INDEX / 256>.<INDEX % 256> with DRALMO_TEST_NETWORK=127.N
# (default 127.0). Block 0 is the scripts' own.
test_address() {
    local base=${DRALMO_TEST_NETWORK:-127.0}
    local octet=${base#127.}
    if [[ $base != 127.* || ! $octet =~ ^[0-9]+$ ]] || ((octet + $1 > 255)); then
        echo "no test address for block $1 with DRALMO_TEST_NETWORK \"$base\" (127.N, N + block up to 255)" >&2
        return 1
    fi
    echo "127.$((octet + $1)).$(($2 / 256)).$(($2 % 256))"
}

ensure_packages() {
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Another apt-get may hold the lock for a while: wait for it.
    local apt=(apt-get -o DPkg::Lock::Timeout=600)
    "${sudo[@]}" "${apt[@]}" update -qq
    # (env: sudo would drop the variable from its own environment)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
}

build_all() {
    echo "building in $build_dir"
    mkdir -p "$build_dir"
    if ! { cmake -S "$root_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           && cmake --build "$build_dir" -j "$(nproc)"; } >"$build_dir/build.log" 2>&1; then
        cat "$build_dir/build.log"
        echo "build failed" >&2
        return 1
    fi
}
