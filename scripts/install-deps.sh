#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, if any is
# missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail
packages=(
  g++ cmake ninja-build libgtest-dev time
  clang libomp-dev libclang-rt-14-dev
  libcairo2-dev libeigen3-dev fonts-dejavu-core
  libopenmpi-dev openmpi-bin
  iproute2 nftables vde2
  valgrind
  python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-matplotlib
  chromium chromium-driver python3-selenium python3-pil
  r-base-dev r-cran-rcpp r-cran-testthat
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
