#!/usr/bin/env bash
# Builds the Debian package of the command line and the desktop integration:
# build/package/vantrel_<version>_<arch>.deb, from a Release build of the `package` preset.
# Installs the build dependencies first (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls -t build/package/vantrel_*.deb | head -n 1)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
