#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing (apt-get update
# first when anything is). Runs as root, or through sudo as a user.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config git
  nlohmann-json3-dev libidn2-dev
  # the GTK runtime
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev
  libcurl4-openssl-dev                  # the download client
  libayatana-appindicator3-dev libx11-dev  # the tray; key grabs for the activation shortcut
  libnotify-dev                         # system notifications
  # tests, fuzzing, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang-19 libclang-rt-19-dev
  zlib1g-dev binutils-mingw-w64-x86-64  # drawn icons; windres for the resource test
  xvfb dbus-daemon xdotool openbox      # the real program under a virtual display, keys, a window manager
  dunst dbus-bin                        # a notification service and dbus-monitor for it
  libglib2.0-bin desktop-file-utils     # gio launch and desktop-file-validate for the installed entry
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
