#!/bin/sh
# Builds the Debian package from a release build of its own and checks it as Debian would:
# lintian with no error or warning, a clean desktop entry, a manual page for every program,
# and programs that start.
#   check_package.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2

# With the flags Debian builds its own packages with, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCORVLOAD_TESTS=OFF \
  -DCORVLOAD_SANITIZE=OFF -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
rm -f "$work"/build/corvload_*.deb
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/corvload_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Maintainer Depends Recommends
if [ "$(dpkg-deb --field "$deb" Recommends)" != "rpcbind" ]; then
  echo "the package does not recommend rpcbind"
  exit 1
fi

echo "== lintian"
# Info tags are shown, not fatal.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"

echo "== contents"
root="$work/root"
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/corvload.desktop"
status=0
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  if [ ! -f "$root/usr/share/man/man1/$name.1.gz" ]; then
    echo "no manual page for $name"
    status=1
  fi
done
for file in share/doc/corvload/README.md share/doc/corvload/examples/README.md \
            share/icons/hicolor/64x64/apps/corvload.png share/icons/hicolor/scalable/apps/corvload.svg; do
  if [ ! -f "$root/usr/$file" ]; then
    echo "not in the package: /usr/$file"
    status=1
  fi
done
# The headless program starts with no display, on the system's Qt.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/corvload-run" --version
exit $status
