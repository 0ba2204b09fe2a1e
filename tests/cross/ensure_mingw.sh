#!/usr/bin/env bash
# Installs Debian's 64-bit Windows cross compiler (g++ of mingw-w64, with its
# binutils' dlltool) when it is missing, so the Windows checks have their tools
# on a fresh machine. Does nothing when they are present. Where they cannot be
# installed (not root, no apt) it says why and succeeds: the checks then skip
# with that reason. A failed install as root fails, so the checks never skip
# quietly on a machine that could run them.
set -euo pipefail

present() {
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
        command -v x86_64-w64-mingw32-dlltool >/dev/null 2>&1
}

if ! present; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "mingw-w64 missing and not root: install package g++-mingw-w64-x86-64" >&2
        exit 0
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "mingw-w64 missing and no apt-get here: install mingw-w64's g++" >&2
        exit 0
    fi
    "$(dirname "$0")/../apt_install.sh" g++-mingw-w64-x86-64
fi
x86_64-w64-mingw32-g++-posix --version | head -n 1
