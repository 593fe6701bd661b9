#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: no apt call at all when everything is already present.
set -euo pipefail

PACKAGES=(
  # tool chain: CI builds with gcc and with clang (and its sanitizer runtimes, a
  # recommendation only of clang-14); lld links
  cmake ninja-build ccache g++ clang libclang-rt-14-dev lld pkg-config python3
  # libraries
  libcurl4-openssl-dev libsqlite3-dev sqlite3 zlib1g-dev libssl-dev libpng-dev libjpeg62-turbo-dev
  libminizip-dev libnanopb-dev nanopb libpolyclipping-dev libglu1-mesa-dev libroaring-dev libcjson-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  # OpenStreetMap extracts for tools/osmtiles (headers only: protozero, zlib, threads)
  libosmium2-dev libprotozero-dev
  openjdk-17-jdk-headless
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev protobuf-compiler libprotobuf-dev gzip zip unzip
  libjpeg-turbo-progs giflib-tools libgif-dev
  # a real web server for the HTTP client's suite (started by the tests on loopback)
  nginx-light
  # 3D models: an independent OBJ reader for the tests, the loaders' benchmark peer
  assimp-utils libassimp-dev
  # the demo's spoken walk prompts (prompts.wav)
  espeak-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
