#!/usr/bin/env bash
# Installs Debian's headless Chromium and its WebDriver when either is missing,
# so the page test has a real browser on a fresh machine. Does nothing when
# both are present.
set -euo pipefail

if [[ -x /usr/bin/chromium && -x /usr/bin/chromedriver ]]; then
    echo "chromium and chromedriver present"
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "chromium or chromedriver missing and not root: install packages chromium and chromium-driver" >&2
    exit 1
fi

"$(dirname "$0")/../apt_install.sh" chromium chromium-driver
/usr/bin/chromium --version
/usr/bin/chromedriver --version
