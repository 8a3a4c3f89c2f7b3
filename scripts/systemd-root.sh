# A minimal Debian 12 system root that boots under systemd-nspawn, with what
# the dralmo package needs already in it (the container has no network, so
# the package is installed there with dpkg alone). Made with mmdebstrap from
# the Debian mirror apt is configured with, and kept in a cache folder named
# after its recipe: a changed recipe makes a new root.
#
# systemd_root: prints the root's path, making it first where needed.

systemd_root_cache=${DRALMO_SYSTEMD_CACHE:-/var/cache/dralmo-systemd}

# The package's dependencies (Qt's libraries as dpkg-shlibdeps finds them),
# systemd to boot, and the tools the checks use inside.
systemd_root_packages=(systemd systemd-sysv dbus util-linux procps iproute2
                       libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qpa-plugins)

systemd_root_sources=("deb http://deb.debian.org/debian bookworm main"
                      "deb http://deb.debian.org/debian bookworm-updates main"
                      "deb http://deb.debian.org/debian-security bookworm-security main")

systemd_root_recipe() {
    printf '%s\n' "bookworm minbase" "${systemd_root_sources[@]}" "${systemd_root_packages[@]}"
}

systemd_root() {
    local tag root
    tag=$(systemd_root_recipe | sha1sum | cut -c1-12)
    root="$systemd_root_cache/bookworm-$tag"
    if [ ! -e "$root/.complete" ]; then
        mkdir -p "$systemd_root_cache"
        rm -rf "$root" "$root.partial"
        local include
        include=$(IFS=,; echo "${systemd_root_packages[*]}")
        mmdebstrap --variant=minbase --include="$include" \
            bookworm "$root.partial" "${systemd_root_sources[@]}" >&2 || return 1
        touch "$root.partial/.complete"
        mv "$root.partial" "$root"
        # Roots of older recipes go.
        find "$systemd_root_cache" -mindepth 1 -maxdepth 1 -name 'bookworm-*' ! -name "bookworm-$tag" \
            -exec rm -rf {} + 2>/dev/null
    fi
    echo "$root"
}
