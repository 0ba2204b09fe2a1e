#!/usr/bin/env bash
# Installs Debian packages for a test's setup step. apt-get waits for dpkg's lock
# (DPkg::Lock::Timeout) but not for the package lists' lock, so a second apt at the
# same time (another setup step under ctest -j, or any apt on the machine) made it
# fail at once: while apt is busy elsewhere, try again, for up to ten minutes.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

apt() {
    local status=0
    apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null 2>"$errors" || status=$?
    cat "$errors" >&2
    return "$status"
}

deadline=$((SECONDS + 600))
# A fresh machine may carry no package lists yet.
until apt update && apt install -y --no-install-recommends "$@"; do
    if ! grep -q -e 'Could not get lock' -e 'Unable to lock' "$errors" || ((SECONDS >= deadline)); then
        echo "apt-get could not install $*" >&2
        exit 1
    fi
    echo "apt is busy elsewhere; trying again in 5 s" >&2
    sleep 5
done
