#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a job needs. As root on Debian it uses apt-get; otherwise it
# prints the packages to install and fails.
#   scripts/install-deps.sh SET...
# Sets: demo (the build), tests (everything scripts/test.sh runs, fuzzing
# included), fuzz, bench, pictures.
set -euo pipefail
[ $# -gt 0 ] || set -- tests

# The LLVM major version that the fuzzer runtime must match: the clang on
# PATH, else the one Debian's clang package pulls in (known only once the
# package lists are there; @LLVM@ stands for it until then).
llvm_version() {
  if command -v clang >/dev/null 2>&1; then
    clang -dumpversion | cut -d. -f1
  else
    apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n1
  fi
}
llvm=$(llvm_version || true)

# "what to look for" "Debian package": a command, a path, or a path pattern.
needs=()
add_set() {
  case "$1" in
    demo)
      needs+=("cmake cmake" "ninja ninja-build" "g++ g++")
      ;;
    fuzz)
      add_set demo
      needs+=(
        "clang++ clang"
        "/usr/lib/llvm-${llvm:-*}/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-${llvm:-@LLVM@}-dev"
        "/usr/lib/llvm-${llvm:-*}/lib/libFuzzer.a libfuzzer-${llvm:-@LLVM@}-dev"
      )
      ;;
    tests)
      add_set demo
      add_set fuzz
      needs+=(
        "pkg-config pkg-config"
        # script(1): the faces' bars on a pseudo-terminal
        "script bsdutils"
        "python3 python3"
        # venv with pip, for the wheel's install test
        "/usr/share/python-wheels/pip-*.whl python3-venv"
        "/usr/src/googletest/CMakeLists.txt googletest"
        "x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32"
        "/usr/lib/wine/wine64 wine64"
        "Xvfb xvfb"
        "valgrind valgrind"
        "tmux tmux"
        "lld-link lld"
        "llvm-dlltool llvm"
        # The X11 window: what the library loads at run time (libxcb), a
        # font, and the headers the window tests read it back with (Xlib and
        # Xft) and check the library's declarations against (libxcb's).
        "/usr/lib/*/libxcb.so.1 libxcb1"
        "/usr/lib/*/libX11.so.6 libx11-6"
        "/usr/lib/*/libXft.so.2 libxft2"
        "fc-list fontconfig"
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core"
        "/usr/include/X11/Xlib.h libx11-dev"
        "/usr/include/X11/Xft/Xft.h libxft-dev"
        "/usr/include/xcb/xcb.h libxcb1-dev"
        # The library's own text: fontconfig and FreeType, loaded at run time,
        # and their headers, against which the tests check the library's
        # declarations of them.
        "/usr/lib/*/libfontconfig.so.1 libfontconfig1"
        "/usr/lib/*/libfreetype.so.6 libfreetype6"
        "/usr/include/fontconfig/fontconfig.h libfontconfig-dev"
        "/usr/include/freetype2/ft2build.h libfreetype-dev"
        # Accessibility (the window speaks D-Bus itself): a private session bus
        # (dbus-run-session), the accessibility bus and its registry, the
        # tests' reader (python3-dbus, for Debian's own python3) and dbus-monitor.
        "dbus-run-session dbus-daemon"
        "dbus-send dbus-bin"
        "dbus-monitor dbus-bin"
        "/usr/libexec/at-spi-bus-launcher at-spi2-core"
        "/usr/libexec/at-spi2-registryd at-spi2-core"
        "/usr/lib/python3/dist-packages/dbus/__init__.py python3-dbus"
        # The second reader: libatspi, the screen readers' own client library,
        # through pyatspi and its GObject bindings.
        "/usr/lib/python3/dist-packages/pyatspi/__init__.py python3-pyatspi"
        "/usr/lib/*/girepository-1.0/Atspi-2.0.typelib gir1.2-atspi-2.0"
        # Orca itself reads the window (tests/platform/x11/orca_reads_window.sh),
        # speaking through speech-dispatcher's dummy module; xdotool presses its
        # keys and those of the keystroke listener's test; xprop reads the
        # window manager's properties; openbox is a real window manager.
        "/usr/bin/orca orca"
        "/usr/lib/speech-dispatcher-modules/sd_dummy speech-dispatcher"
        "xdotool xdotool"
        "xprop x11-utils"
        "openbox openbox"
        # A locale with a decimal comma, made by the DPI test with localedef.
        "/usr/share/i18n/locales/de_DE locales"
        # The core fonts the private Xvfbs of the window tests are started with.
        "/usr/share/fonts/X11/misc/fonts.dir xfonts-base"
        # The Debian packages: built from debian/ and checked by lintian.
        "git git"
        "dpkg-buildpackage dpkg-dev"
        "dh debhelper"
        "lintian lintian"
        # The Wayland window: what the library loads at run time, the private
        # compositors of its tests (weston as root, sway as nobody), keys
        # through sway's virtual keyboard, and the scanner, XML and headers
        # its protocol tables are checked with.
        "/usr/lib/*/libwayland-client.so.0 libwayland-client0"
        "weston weston"
        "sway sway"
        "swaymsg sway"
        "wtype wtype"
        "wayland-scanner libwayland-bin"
        "/usr/share/wayland-protocols/stable/xdg-shell/xdg-shell.xml wayland-protocols"
        "/usr/include/wayland-client-core.h libwayland-dev"
      )
      ;;
    bench)
      add_set demo
      needs+=("/usr/include/benchmark/benchmark.h libbenchmark-dev"
              "/usr/lib/python3/dist-packages/tqdm/__init__.py python3-tqdm"
              "/usr/include/X11/Xlib.h libx11-dev" "/usr/include/X11/Xft/Xft.h libxft-dev" "Xvfb xvfb"
              # The Wayland window against XWayland's in one sway.
              "sway sway" "swaymsg sway" "setpriv util-linux" "Xwayland xwayland"
              "xhost x11-xserver-utils"
              # The accessibility benchmark's screen reader listens through libdbus,
              # and Damage tells it when the window has drawn.
              "/usr/lib/*/libdbus-1.so.3 libdbus-1-3"
              "/usr/include/X11/extensions/Xdamage.h libxdamage-dev"
              # The yardstick of a progress window's start (scripts/measure-x11.sh).
              "zenity zenity")
      # The progress window's benchmark: the Windows build under Wine.
      needs+=("x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32" "/usr/lib/wine/wine64 wine64")
      ;;
    pictures)
      add_set tests
      needs+=("import imagemagick" "xterm xterm" "xwininfo x11-utils" "xprop x11-utils" "openbox openbox"
              # The Wayland window's pictures: weston's screenshooter, and grim on
              # sway (started as nobody by util-linux's setpriv).
              "weston-screenshooter weston" "grim grim" "setpriv util-linux")
      ;;
    *)
      echo "install-deps: unknown set '$1'" >&2
      exit 2
      ;;
  esac
}
for set_name in "$@"; do add_set "$set_name"; done

missing=()
for pair in "${needs[@]}"; do
  what=${pair%% *}
  package=${pair#* }
  if [[ "$what" == /* ]]; then
    compgen -G "$what" >/dev/null && continue
  else
    command -v "$what" >/dev/null 2>&1 && continue
  fi
  [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [[ " ${missing[*]} " == *@LLVM@* ]]; then
    llvm=$(llvm_version)
    if [ -z "$llvm" ]; then
      echo "install-deps: apt offers no clang package to take the LLVM version from" >&2
      exit 1
    fi
    missing=("${missing[@]//@LLVM@/$llvm}")
  fi
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  # @LLVM@: the version of the clang package that apt offers.
  echo "install-deps: please install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
