#!/bin/sh
# Builds OpenSSL's static libraries for the Windows programs, once, into DIR (inside the
# Windows build tree):
#   openssl-mingw.sh DIR
# The source is Debian's own package of the version libssl-dev has on this machine, so that
# the Linux and Windows programs carry the same OpenSSL. It comes through apt with a deb-src
# list and list/cache folders of our own under DIR (the system's lists stay as they are),
# unpacked with Debian's patches by dpkg-source, and cross-built with no change of ours.
# A later run reuses the build when its stamp names the same version and the libraries'
# checksums still match; prints the install prefix (DIR/install) on its last line.
set -eu

dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
apt_dir=$dir/apt
src_dir=$dir/src
prefix=$dir/install
stamp=$prefix/morva-openssl.stamp
# The libraries read no configuration file of their own accord (no-autoload-config), load
# no modules or engines (no-dso, no-engine) and carry no legacy algorithms. Their data
# folder is fixed under %ProgramData%: otherwise the build folder's path would be baked in,
# a place any Windows user could create.
openssl_dir='C:/ProgramData/morva/ssl'
configure_flags="no-shared no-tests no-autoload-config no-dso no-engine no-legacy"

version=$(dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "openssl-mingw.sh: libssl-dev is not installed (scripts/deps.sh build installs it)" >&2
    exit 1
fi

sums() {
    (cd "$prefix" && sha256sum lib64/libssl.a lib64/libcrypto.a)
}

if [ -f "$stamp" ] && [ "$(sed -n 1p "$stamp")" = "version $version" ] &&
    [ "$(sed -n 2p "$stamp")" = "flags $configure_flags" ] &&
    [ "$(sed -n '3,$p' "$stamp")" = "$(sums 2>/dev/null || true)" ]; then
    echo "$prefix"
    exit 0
fi

echo "openssl-mingw.sh: building OpenSSL $version for mingw-w64 in $dir" >&2
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
# The same archives as the system's, for their sources.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} >"$apt_dir/sources.list"
apt_own() {
    command=$1
    shift
    "$command" -q -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/parts" -o Dir::State::Lists="$apt_dir/lists" \
        -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)" "$@"
}
have_source() {
    apt_own apt-cache showsrc openssl 2>/dev/null | grep -qx "Version: $version"
}
if ! have_source; then
    apt_own apt-get update >&2
fi
if ! have_source; then
    echo "openssl-mingw.sh: Debian's sources have no openssl $version; bring libssl-dev" \
        "up to date first (scripts/deps.sh test does)" >&2
    exit 1
fi

rm -rf "$src_dir" "$prefix"
mkdir -p "$src_dir"
# apt checks each file against the signed source index as it downloads it.
(cd "$src_dir" && apt_own apt-get source --download-only "openssl=$version" >&2)
upstream=${version#*:}
upstream=${upstream%-*}
dsc=$(ls "$src_dir"/openssl_*.dsc)
dpkg-source --no-check -x "$dsc" "$src_dir/openssl" >&2

jobs=${OPENSSL_JOBS:-3}
(
    cd "$src_dir/openssl"
    # shellcheck disable=SC2086
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- $configure_flags \
        --prefix="$prefix" --libdir=lib64 --openssldir=/ProgramData/morva/ssl >&2
    # The path that Configure could not take as absolute on this side.
    dirs="OPENSSLDIR=$openssl_dir ENGINESDIR=$openssl_dir/engines MODULESDIR=$openssl_dir/modules"
    # shellcheck disable=SC2086
    make -j "$jobs" build_libs $dirs >&2
    # shellcheck disable=SC2086
    make install_dev $dirs >&2
)
if ! grep -q "OPENSSL_VERSION_TEXT.*OpenSSL $upstream " "$prefix/include/openssl/opensslv.h"; then
    echo "openssl-mingw.sh: the built headers are not of OpenSSL $upstream" >&2
    exit 1
fi
cp "$src_dir/openssl/LICENSE.txt" "$prefix/LICENSE.txt"
{
    echo "version $version"
    echo "flags $configure_flags"
    sums
} >"$stamp"
# The sources are no longer needed; the downloaded package stays for a rebuild.
rm -rf "$src_dir/openssl"
echo "$prefix"
