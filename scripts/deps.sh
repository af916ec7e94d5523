#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Sourced or run by run.sh and test.sh; safe to run again and again.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
    libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libpng-dev libjpeg62-turbo-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    libpq-dev postgresql
)
# The portability build (clang + libc++) and the fuzz targets (clang's libFuzzer) are only
# needed by the test run.
if [ "${KB_WITH_CLANG:-0}" = 1 ]; then
    packages+=(clang libc++-13-dev libc++abi-13-dev clang-14 libclang-rt-14-dev python3)
fi

# The browser version (run.sh --web, test.sh): Debian's emcc, the tools that build the libraries
# from Debian's source packages, the Vorbis encoder for the page's sounds, and Chromium for its
# tests. Node and npm come from Debian unless the machine already has them.
if [ "${KB_WITH_WEB:-0}" = 1 ]; then
    packages+=(emscripten binaryen dpkg-dev tcl chromium vorbis-tools)
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

# The studio server's dashboard (run.sh --server, test.sh): its chart library comes from npm.
if [ "${KB_WITH_DASHBOARD:-0}" = 1 ]; then
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: these Debian packages are missing and installing them needs root:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
