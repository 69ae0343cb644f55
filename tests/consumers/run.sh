#!/usr/bin/env bash
# Host tests of the installed library, driven by tests/hosts.cmake.
#
# Usage: run.sh MODE, with MODE one of
#   install        install the build tree into $HOSTS_WORK/prefix and check the layout
#   find_package   C and C++ hosts via find_package(imageio) against that prefix, and a
#                  C host of a project that enables C only
#   pkgconfig      C and C++ hosts via pkg-config against that prefix
#   add_subdirectory  C and C++ hosts that build imageio from the source tree, and a
#                  host with a message handler, also against a shared imageio
#   shared         imageio built with BUILD_SHARED_LIBS=ON, installed, SONAME checked,
#                  hosts built against it via find_package and pkg-config
#
# The environment gives the places and the toolchain of the calling build:
# HOSTS_WORK, HOSTS_SOURCE, HOSTS_BUILD, HOSTS_CMAKE, HOSTS_BUILD_TYPE, HOSTS_CC,
# HOSTS_CXX, HOSTS_CFLAGS, HOSTS_CXXFLAGS, HOSTS_LDFLAGS, HOSTS_SHARED_LDFLAGS
# (the sanitizer build passes its -fsanitize flags through these).
set -euo pipefail
mode="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$HOSTS_WORK/$mode"
prefix="$HOSTS_WORK/install/prefix"
cmake_cmd="${HOSTS_CMAKE:-cmake}"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Configure arguments that carry the calling build's toolchain and flags.
toolchain=(
    -DCMAKE_BUILD_TYPE="$HOSTS_BUILD_TYPE"
    -DCMAKE_C_COMPILER="$HOSTS_CC" -DCMAKE_CXX_COMPILER="$HOSTS_CXX"
    -DCMAKE_C_FLAGS="$HOSTS_CFLAGS" -DCMAKE_CXX_FLAGS="$HOSTS_CXXFLAGS"
    -DCMAKE_EXE_LINKER_FLAGS="$HOSTS_LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$HOSTS_SHARED_LDFLAGS"
)

configure_and_build() { # source dir, build dir, extra configure arguments...
    local src="$1" bin="$2"
    shift 2
    "$cmake_cmd" -S "$src" -B "$bin" "${toolchain[@]}" "$@" >"$bin.configure.log" 2>&1 ||
        { cat "$bin.configure.log"; fail "configure $src"; }
    "$cmake_cmd" --build "$bin" -j 2 >"$bin.build.log" 2>&1 ||
        { cat "$bin.build.log"; fail "build $src"; }
}

run_hosts() { # directory holding host_c and host_cxx
    local dir="$1" host
    for host in host_c host_cxx; do
        [ -x "$dir/$host" ] || continue
        "$dir/$host" "$dir" 2>"$dir/$host.stderr" || { cat "$dir/$host.stderr"; fail "$host"; }
        echo "$host ran"
    done
}

run_message_host() { # directory holding message_host
    local dir="$1"
    "$dir/message_host" "$dir" 2>"$dir/message_host.stderr" ||
        { cat "$dir/message_host.stderr"; fail "message_host in $dir"; }
    [ ! -s "$dir/message_host.stderr" ] ||
        { cat "$dir/message_host.stderr"; fail "message_host in $dir wrote to stderr past its handler"; }
    echo "message_host ran"
}

pkg_hosts() { # pkg-config directory, output directory, extra link flags...
    local pcdir="$1" out="$2"
    shift 2
    local warn=(-Wall -Wextra -Wpedantic -Werror)
    export PKG_CONFIG_PATH="$pcdir"
    pkg-config --exists imageio imageio-checkio || fail "pkg-config cannot find imageio in $pcdir"
    # shellcheck disable=SC2046,SC2086
    "$HOSTS_CC" $HOSTS_CFLAGS "${warn[@]}" -o "$out/host_c" "$here/host.c" \
        $(pkg-config --cflags --libs imageio-checkio) $HOSTS_LDFLAGS "$@" || fail "cc via pkg-config"
    # shellcheck disable=SC2046,SC2086
    "$HOSTS_CXX" $HOSTS_CXXFLAGS "${warn[@]}" -o "$out/host_cxx" "$here/host.cpp" \
        $(pkg-config --cflags --libs imageio) -lcheckio $HOSTS_LDFLAGS "$@" || fail "c++ via pkg-config"
}

libdir_of() { # prefix: the directory that holds imageio.pc's parent
    local pc
    pc="$(find "$1" -name imageio.pc -path '*/pkgconfig/*' | head -n 1)"
    [ -n "$pc" ] || fail "no imageio.pc under $1"
    dirname "$(dirname "$pc")"
}

case "$mode" in
install)
    rm -rf "$prefix"
    "$cmake_cmd" --install "$HOSTS_BUILD" --prefix "$prefix" >"$work/install.log" ||
        fail "cmake --install"
    libdir="$(libdir_of "$prefix")"
    for f in bin/equatorial_parse bin/ephemeris_dump \
        include/imageio/checkio.h include/imageio/eps.h include/imageio/fits.h \
        include/imageio/image_type.h include/imageio/pnm.h include/imageio/radec.h \
        include/imageio/raw16.h include/imageio/secsa.h \
        share/man/man1/equatorial_parse.1 share/man/man1/ephemeris_dump.1 \
        share/doc/imageio/imageio.md; do
        [ -e "$prefix/$f" ] || fail "not installed: $f"
    done
    for f in libimageio.a libcheckio.a cmake/imageio/imageioConfig.cmake \
        cmake/imageio/imageioConfigVersion.cmake cmake/imageio/imageioTargets.cmake \
        pkgconfig/imageio.pc pkgconfig/imageio-checkio.pc; do
        [ -e "$libdir/$f" ] || fail "not installed: $libdir/$f"
    done
    # Nothing private leaks out: no internal headers, no build-tree paths.
    [ -z "$(find "$prefix" -name '*.hpp')" ] || fail "internal headers installed"
    ! grep -rqF "$HOSTS_SOURCE" "$libdir/cmake" "$libdir/pkgconfig" ||
        fail "installed package files name the source tree"
    # The installed manual pages render without a warning.
    for page in "$prefix"/share/man/man1/*.1; do
        MANWIDTH=80 man -l --warnings=all "$page" >"$work/page.txt" 2>"$work/page.err" ||
            fail "man -l $page"
        [ ! -s "$work/page.err" ] || { cat "$work/page.err"; fail "man -l warns on $page"; }
        grep -q '^EXIT STATUS' "$work/page.txt" || fail "$page has no EXIT STATUS section"
    done
    # The installed programs run from the prefix.
    [ "$("$prefix/bin/equatorial_parse" "150.5 -30.25")" = "10.0333333 -30.250000" ] ||
        fail "installed equatorial_parse"
    status=0
    "$prefix/bin/ephemeris_dump" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "installed ephemeris_dump without argument exited $status"
    echo "installed into $prefix"
    ;;
find_package)
    configure_and_build "$here/find_package" "$work/build" -DCMAKE_PREFIX_PATH="$prefix"
    run_hosts "$work/build"
    # A project of C only: the package brings the C++ runtime for the static
    # libraries itself.
    configure_and_build "$here/find_package_c" "$work/build_c" -DCMAKE_PREFIX_PATH="$prefix"
    run_hosts "$work/build_c"
    ;;
pkgconfig)
    pkg_hosts "$(libdir_of "$prefix")/pkgconfig" "$work"
    run_hosts "$work"
    ;;
add_subdirectory)
    configure_and_build "$here/add_subdirectory" "$work/build" -DASTROKIT_SOURCE_DIR="$HOSTS_SOURCE"
    run_hosts "$work/build"
    run_message_host "$work/build"
    # imageio shared next to the static ephemeris and checkio, linked as some
    # distributions link shared libraries (calls inside a library bound to its
    # own functions): the thread's handler still gets every library's messages.
    configure_and_build "$here/add_subdirectory" "$work/shared" -DASTROKIT_SOURCE_DIR="$HOSTS_SOURCE" \
        -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS="$HOSTS_SHARED_LDFLAGS -Wl,-Bsymbolic-functions"
    run_message_host "$work/shared"
    # Embedded, the library leaves the parent's build type alone, even none.
    "$cmake_cmd" -S "$here/add_subdirectory" -B "$work/no_build_type" \
        -DCMAKE_C_COMPILER="$HOSTS_CC" -DCMAKE_CXX_COMPILER="$HOSTS_CXX" \
        -DASTROKIT_SOURCE_DIR="$HOSTS_SOURCE" >"$work/no_build_type.log" 2>&1 ||
        { cat "$work/no_build_type.log"; fail "configure without a build type"; }
    type_entry="$(grep '^CMAKE_BUILD_TYPE:' "$work/no_build_type/CMakeCache.txt" || true)"
    [ -z "${type_entry#*=}" ] || fail "embedding set the parent's build type: $type_entry"
    ;;
shared)
    # Only the library parts are built and installed (component imageio).
    lib_build="$work/lib-build"
    shared_prefix="$work/prefix"
    "$cmake_cmd" -S "$HOSTS_SOURCE" -B "$lib_build" "${toolchain[@]}" -DBUILD_SHARED_LIBS=ON \
        -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configure shared"; }
    "$cmake_cmd" --build "$lib_build" -j 2 --target imageio checkio >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "build shared"; }
    "$cmake_cmd" --install "$lib_build" --component imageio --prefix "$shared_prefix" \
        >"$work/install.log" || fail "install shared"
    libdir="$(libdir_of "$shared_prefix")"
    real="$(readlink -f "$libdir/libimageio.so")"
    [ "$(basename "$real")" = libimageio.so.1.0.0 ] || fail "libimageio.so -> $real"
    [ "$(readlink "$libdir/libimageio.so.1")" = libimageio.so.1.0.0 ] || fail "libimageio.so.1 link"
    grep -q 'SONAME.*\[libimageio\.so\.1\]' <<<"$(readelf -d "$real")" ||
        fail "SONAME is not libimageio.so.1"
    # The library leaves the four checked I/O calls to its host. Tool output
    # is read whole before grep -q looks at it: grep stops at its first match,
    # the tool then dies of SIGPIPE, and pipefail would make that the result.
    defined="$(nm -D --defined-only "$real")"
    undefined="$(nm -D --undefined-only "$real")"
    grep -q ' check_' <<<"$defined" && fail "libimageio.so defines check_*"
    grep -q ' check_read' <<<"$undefined" || fail "libimageio.so does not use check_read"
    [ ! -e "$shared_prefix/bin/equatorial_parse" ] || fail "component imageio installed a program"
    configure_and_build "$here/find_package" "$work/find_package" -DCMAKE_PREFIX_PATH="$shared_prefix"
    grep -q 'NEEDED.*\[libimageio\.so\.1\]' <<<"$(readelf -d "$work/find_package/host_c")" ||
        fail "host_c does not load libimageio.so.1"
    run_hosts "$work/find_package"
    mkdir -p "$work/pkgconfig"
    pkg_hosts "$libdir/pkgconfig" "$work/pkgconfig" "-Wl,-rpath,$libdir"
    run_hosts "$work/pkgconfig"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
