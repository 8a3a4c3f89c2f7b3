# Shared by the demo and test commands: install what is missing, then
# configure and build into build/.

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root_dir/build"

packages=(cmake g++ make qt6-base-dev fonts-dejavu-core iproute2 util-linux)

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
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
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
