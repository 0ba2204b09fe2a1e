#!/usr/bin/env bash
# Installs Debian's 64-bit Windows cross compiler (g++ of mingw-w64) when it
# is missing, so the Windows syntax check has a compiler on a fresh machine.
# Does nothing when it is present. Where it cannot be installed it says why
# and succeeds: the check then skips with that reason.
set -euo pipefail

if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    x86_64-w64-mingw32-g++ --version | head -n 1
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "x86_64-w64-mingw32-g++ missing and not root: install package g++-mingw-w64-x86-64" >&2
    exit 0
fi
if ! command -v apt-get >/dev/null 2>&1; then
    echo "x86_64-w64-mingw32-g++ missing and no apt-get here: install mingw-w64's g++" >&2
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# A fresh machine may carry no package lists yet.
if ! { apt-get -o DPkg::Lock::Timeout=600 update &&
       apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends g++-mingw-w64-x86-64 \
           </dev/null; }; then
    echo "installing g++-mingw-w64-x86-64 failed" >&2
    exit 0
fi
x86_64-w64-mingw32-g++ --version | head -n 1
