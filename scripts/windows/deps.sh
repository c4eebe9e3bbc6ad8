#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian's source packages, once.
#
#   scripts/windows/deps.sh CACHE JOBS
#
# Each library is built into a prefix of its own, CACHE/deps/<package>-<version>-<recipe>,
# and a finished prefix is never built again: a later run (or another clone on the same
# machine) reuses it as long as Debian's version and the recipe below are the same.
# Every library is static. Prints the prefixes, ';'-separated, on its last line.
#
# The sources come through an apt configuration of this script's own (a deb-src entry
# for the archive the machine uses, lists in CACHE/apt); the machine's sources are
# never changed.
set -euo pipefail

CACHE="$1"
JOBS="$2"
HOST=x86_64-w64-mingw32
# Changing anything every recipe shares (this file's set-up, the compilers' flags)
# means bumping this, so that every prefix is built again.
COMMON=2

mkdir -p "$CACHE/apt/parts" "$CACHE/apt/lists/partial" "$CACHE/apt/archives/partial" "$CACHE/sources" "$CACHE/deps"
APT=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$CACHE/apt/parts"
     -o Dir::State::Lists="$CACHE/apt/lists" -o Dir::Cache="$CACHE/apt" -o Debug::NoLocking=1
     -o APT::Sandbox::User=root)

log() { echo "windows deps: $*" >&2; }

# A deb-src entry for each deb entry of the machine (deb822 and one-line forms).
: > "$CACHE/apt/parts/src.sources.new"
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] || continue
  sed 's/^Types: deb$/Types: deb-src/' "$f" >> "$CACHE/apt/parts/src.sources.new"
  echo >> "$CACHE/apt/parts/src.sources.new"
done
mv "$CACHE/apt/parts/src.sources.new" "$CACHE/apt/parts/src.sources"
: > "$CACHE/apt/parts/src.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f "$f" ]] && sed -n 's/^deb /deb-src /p' "$f" >> "$CACHE/apt/parts/src.list"
done
# Without a network the lists of an earlier run still name the cached versions.
if ! apt-get "${APT[@]}" -qq update >/dev/null 2>"$CACHE/apt/update.log"; then
  if ! compgen -G "$CACHE/apt/lists/*Sources*" >/dev/null; then
    log "apt-get update failed:"; cat "$CACHE/apt/update.log" >&2; exit 1
  fi
  log "apt-get update failed; using the lists of an earlier run"
fi

# The versions of a source package in the lists, newest first.
versions_of() { apt-cache "${APT[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -V -r -u; }

upstream_tarball() {  # upstream_tarball NAME VERSION: the downloaded orig tarball, if any
  local upstream="${2#*:}"
  upstream="${upstream%-*}"
  ls "$CACHE/sources/${1}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n1 || true
}

# Downloads a version's source package; true when at least its upstream
# tarball is there. A mirror may lack the Debian part of a package (its
# patches), or a version the lists name.
fetch_source() {  # fetch_source NAME VERSION
  local dsc="$CACHE/sources/${1}_${2#*:}.dsc"
  if [[ ! -f "$dsc" ]]; then
    (cd "$CACHE/sources" && apt-get "${APT[@]}" -qq --download-only source "$1=$2" >/dev/null 2>&1) ||
      log "$1 $2: not every file of the source package could be fetched"
  fi
  [[ -f "$dsc" || -n "$(upstream_tarball "$1" "$2")" ]]
}

CMAKE_TOOLCHAIN="$CACHE/deps/toolchain-$COMMON.cmake"
cat > "$CMAKE_TOOLCHAIN" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $HOST-gcc-posix)
set(CMAKE_CXX_COMPILER $HOST-g++-posix)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$HOST)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static zlib, not the import library of its DLL.
set(ZLIB_LIBRARY /usr/$HOST/lib/libz.a CACHE FILEPATH "")
TOOLCHAIN
MESON_CROSS="$CACHE/deps/meson-cross-$COMMON.txt"
cat > "$MESON_CROSS" <<CROSS
[binaries]
c = '$HOST-gcc-posix'
cpp = '$HOST-g++-posix'
ar = '$HOST-gcc-ar-posix'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = ''

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS

cmake_build() {  # cmake_build [options...]: configure, build and install the source in .
  cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CMAKE_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >build.log 2>&1
  cmake --build _build -j"$JOBS" >>build.log 2>&1
  cmake --install _build >>build.log 2>&1
}

meson_build() {  # meson_build [options...]
  meson setup _build --cross-file "$MESON_CROSS" --prefix "$PREFIX" --libdir lib --buildtype release \
    --default-library static --wrap-mode nodownload "$@" >build.log 2>&1
  ninja -C _build -j"$JOBS" >>build.log 2>&1
  ninja -C _build install >>build.log 2>&1
}

write_pc() {  # write_pc NAME VERSION LIBS [CFLAGS]
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat > "$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
Name: $1
Description: $1 for Windows (static)
Version: $2
Libs: -L\${prefix}/lib $3
Cflags: -I\${prefix}/include ${4:-}
PC
}

# --- One recipe per source package; each runs in the unpacked source with PREFIX and VERSION set.

recipe_sqlite3() {
  # The source tree makes its one-file amalgamation with tclsh on this machine.
  mkdir _amalgamation && (cd _amalgamation && ../configure >../build.log 2>&1 && make sqlite3.c >>../build.log 2>&1)
  # The compile-time options of Debian's own libsqlite3.
  $HOST-gcc-posix -O2 -c _amalgamation/sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 \
    -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE \
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_MAX_VARIABLE_NUMBER=250000
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  $HOST-gcc-ar-posix rcs "$PREFIX/lib/libsqlite3.a" sqlite3.o
  cp _amalgamation/sqlite3.h _amalgamation/sqlite3ext.h "$PREFIX/include/"
  write_pc sqlite3 "${VERSION%%-*}" -lsqlite3
}

recipe_curl() {
  # Schannel (the Windows store) for TLS, and only what sign-in needs.
  cmake_build -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF
  # Its own pkg-config file lists the toolchain's start-up libraries too; a static
  # libcurl also needs CURL_STATICLIB in every program that includes it.
  write_pc libcurl "${VERSION%%-*}" "-lcurl -lws2_32 -lz -lcrypt32 -lbcrypt -ladvapi32 -lwinmm" -DCURL_STATICLIB
}

recipe_libharu() {
  # Debian's patches add a ready-made include/hpdf_config.h that claims libpng; it would be
  # found before the one CMake writes for this build (no libpng), so it goes.
  rm -f include/hpdf_config.h
  cmake_build -DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF -DDEVPAK=OFF
  # Its install copies the zlib it found; the program takes zlib from the toolchain.
  rm -f "$PREFIX"/lib/libz*
  # The static library is called libhpdfs; the program links "hpdf".
  if [[ -f "$PREFIX/lib/libhpdfs.a" && ! -f "$PREFIX/lib/libhpdf.a" ]]; then
    mv "$PREFIX/lib/libhpdfs.a" "$PREFIX/lib/libhpdf.a"
  fi
}

recipe_libxlsxwriter() {
  cmake_build -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF
  write_pc xlsxwriter "${VERSION%%-*}" "-lxlsxwriter -lz"
}

recipe_utf8proc() {
  cmake_build -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
  rm -f "$PREFIX/lib/pkgconfig/libutf8proc.pc"
  write_pc libutf8proc "${VERSION%%-*}" -lutf8proc -DUTF8PROC_STATIC
}

recipe_googletest() {
  cmake_build -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

recipe_harfbuzz() {
  # No fontconfig, FreeType, ICU or GLib: the report shapes with HarfBuzz's own font functions.
  meson_build -Dtests=disabled -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled \
    -Dicu=disabled -Dgraphite=disabled -Dfreetype=disabled -Dgdi=disabled -Ddirectwrite=disabled \
    -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
}

recipe_fribidi() {
  meson_build -Ddocs=false
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DFRIBIDI_LIB_STATIC|' "$PREFIX/lib/pkgconfig/fribidi.pc"
}

recipe_qrencode() {
  cmake_build -DWITH_TOOLS=NO -DWITH_TESTS=NO
  rm -f "$PREFIX/lib/pkgconfig/libqrencode.pc"
  write_pc libqrencode "${VERSION%%-*}" -lqrencode
}

recipe_openssl() {
  # For libpq's TLS to a shared register's server and the sign-in tests' own HTTPS servers
  # (sign-in itself uses Schannel).
  # The folders it compiles in name none of this machine: the prefix "/" (installed under PREFIX
  # through DESTDIR) and, for its configuration and certificates, OpenSSL's own default on Windows.
  ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$HOST- --prefix=/ --libdir=lib \
    --openssldir="C:/Program Files/Common Files/SSL" >build.log 2>&1
  make -j"$JOBS" build_libs >>build.log 2>&1
  make install_dev DESTDIR="$PREFIX" >>build.log 2>&1
  sed -i "s|^prefix=.*|prefix=$PREFIX|" "$PREFIX"/lib/pkgconfig/*.pc
}

recipe_cpp-httplib() {
  # Header only; its build would look for OpenSSL and brotli.
  mkdir -p "$PREFIX/include"
  cp httplib.h "$PREFIX/include/"
  write_pc cpp-httplib "${VERSION%%-*}" "-lws2_32 -lcrypt32"
}

recipe_postgresql-15() {
  # Only the client library, libpq, for the register shared on a PostgreSQL server, with TLS
  # through the cache's OpenSSL (sslmode=verify-full for a server on another computer).
  # Configured for the prefix "/" and installed under PREFIX (DESTDIR): the folders it compiles in
  # (where it looks for pg_service.conf without PGSYSCONFDIR) name no folder of this machine.
  local ssl
  ssl="$(prefix_of openssl)"
  ./configure --host=$HOST CC=$HOST-gcc-posix --prefix=/ --without-readline --without-icu --without-zlib \
    --with-ssl=openssl --without-gssapi --without-ldap --disable-nls \
    CPPFLAGS="-I$ssl/include" LDFLAGS="-L$ssl/lib" LIBS="-lssl -lcrypto -lcrypt32 -lws2_32" >build.log 2>&1
  for dir in src/include src/common src/port src/interfaces/libpq; do
    make -C "$dir" -j"$JOBS" >>build.log 2>&1
  done
  for dir in src/include src/common src/port src/interfaces/libpq; do
    make -C "$dir" install DESTDIR="$PREFIX" >>build.log 2>&1
  done
  # Debian's patches keep the helper libraries in a folder of their own (usr/lib/postgresql/...).
  local f
  for f in $(find "$PREFIX" -name 'libpg*.a'); do
    [[ "$(dirname "$(readlink -f "$f")")" == "$(readlink -f "$PREFIX/lib")" ]] || mv "$f" "$PREFIX/lib/"
  done
  # On Windows the build's libpq.a is the import library of libpq.dll: a static
  # libpq.a is made from its objects instead (less the DLL's version resource).
  # libpq brings its own small pthread functions for Windows (pthread-win32.c, on
  # types of its own): renamed in all its objects, they cannot clash with the
  # toolchain's winpthreads, which the program links too.
  rm -f "$PREFIX"/lib/libpq.a "$PREFIX"/lib/*.dll "$PREFIX"/bin/*.dll
  local objects=() renames=()
  for f in self setspecific getspecific mutex_init mutex_lock mutex_unlock; do
    renames+=(--redefine-sym "pthread_$f=pq_pthread_$f")
  done
  for f in $(ls src/interfaces/libpq/*.o | grep -v 'rc\.o$'); do
    $HOST-objcopy "${renames[@]}" "$f"
    objects+=("$f")
  done
  $HOST-gcc-ar-posix rcs "$PREFIX/lib/libpq.a" "${objects[@]}"
  write_pc libpq "${VERSION%%-*}" \
    "-lpq -lpgcommon_shlib -lpgport_shlib -L$ssl/lib -lssl -lcrypto -lcrypt32 -lws2_32 -lsecur32 -ladvapi32 -lshell32"
}

recipe_benchmark() {
  # Google Benchmark, for the benchmarks of bench/ (built by the stage, not run).
  # Its version comes from git, which an unpacked source has not (Debian's patches then leave it empty).
  cmake_build -DGIT_VERSION="${VERSION%%-*}" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LIBPFM=OFF -DBENCHMARK_INSTALL_DOCS=OFF
}

recipe_nlohmann-json3() {
  cmake_build -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Static libraries: what a library needs on top (Libs.private, Requires.private) is
# what every program linking it needs, so pkg-config answers it without --static.
flatten_pc() {
  local pc
  for pc in "$PREFIX"/lib/pkgconfig/*.pc "$PREFIX"/share/pkgconfig/*.pc; do
    [[ -f "$pc" ]] || continue
    awk '
      /^Libs.private:/ { sub(/^Libs.private:/, ""); lp = lp $0; next }
      /^Requires.private:/ { sub(/^Requires.private:/, ""); rp = rp $0; next }
      /^Cflags.private:/ { sub(/^Cflags.private:/, ""); cp = cp $0; next }
      { lines[++n] = $0 }
      END {
        for (i = 1; i <= n; i++) {
          l = lines[i]
          if (l ~ /^Libs:/) l = l lp
          else if (l ~ /^Requires:/) { l = l (rp != "" ? "," rp : ""); rp_done = 1 }
          else if (l ~ /^Cflags:/) l = l cp
          print l
        }
        if (!rp_done && rp != "") print "Requires:" rp
      }' "$pc" > "$pc.new"
    mv "$pc.new" "$pc"
  done
}

# What a recipe builds on, from the cache: its prefixes are part of the recipe's own key, so that
# a library built again means its users are too.
declare -A NEEDS=([postgresql-15]="openssl")

PREFIXES=()
prefix_of() {  # prefix_of SOURCE-PACKAGE: the prefix built for it in this run
  local p
  for p in "${PREFIXES[@]}"; do
    [[ "$(basename "$p")" == "$1"-[0-9]* ]] && { echo "$p"; return 0; }
  done
  log "no prefix of $1 is built before it is needed"; return 1
}
build_package() {  # build_package SOURCE-PACKAGE
  local name="$1" version="" candidate recipe key dsc needed
  needed=""
  for candidate in ${NEEDS[$name]:-}; do needed+="$(prefix_of "$candidate")"; done
  recipe="$( (declare -f "recipe_$name" flatten_pc write_pc cmake_build meson_build; [[ -z "$needed" ]] || echo "$needed") |
            sha1sum | cut -c1-10)"
  # The newest version built already or whose source can be fetched.
  for candidate in $(versions_of "$name"); do
    key="$name-${candidate//[:~+]/_}-$COMMON-$recipe"
    if [[ -f "$CACHE/deps/$key/.done" ]] || fetch_source "$name" "$candidate"; then
      version="$candidate"
      break
    fi
  done
  if [[ -z "$version" ]]; then log "no source of $name can be fetched"; exit 1; fi
  PREFIX="$CACHE/deps/$key"
  PREFIXES+=("$PREFIX")
  [[ -f "$PREFIX/.done" ]] && return 0
  log "building $name $version (log: $CACHE/work/$key/build.log)"
  local started=$SECONDS
  rm -rf "$PREFIX" "$CACHE/work/$key"
  mkdir -p "$CACHE/work/$key"
  dsc="$CACHE/sources/${name}_${version#*:}.dsc"
  if [[ -f "$dsc" ]] && dpkg-source --no-check -x "$dsc" "$CACHE/work/$key/src" >/dev/null 2>&1; then
    :
  else
    local orig
    orig="$(upstream_tarball "$name" "$version")"
    log "$name: building the upstream source $(basename "$orig") without Debian's patches"
    mkdir -p "$CACHE/work/$key/src"
    tar -xf "$orig" -C "$CACHE/work/$key/src" --strip-components=1
  fi
  # Not in a condition: there bash would ignore set -e inside the recipe.
  set +e
  (
    set -e
    cd "$CACHE/work/$key/src"
    export VERSION="$version"
    "recipe_$name"
    flatten_pc
  )
  local status=$?
  set -e
  if ((status != 0)); then
    log "building $name failed; the end of its log:"; tail -n 40 "$CACHE/work/$key/src/build.log" >&2; exit 1
  fi
  touch "$PREFIX/.done"
  rm -rf "$CACHE/work/$key"
  log "built $name in $((SECONDS - started)) s"
}

# One build at a time per cache (two clones may start together).
exec 9>"$CACHE/deps/.lock"
flock 9
PACKAGES=(sqlite3 curl libharu libxlsxwriter utf8proc googletest harfbuzz fribidi qrencode nlohmann-json3
          openssl cpp-httplib postgresql-15 benchmark)
for package in "${PACKAGES[@]}"; do
  build_package "$package"
done
(IFS=';'; echo "${PREFIXES[*]}")
