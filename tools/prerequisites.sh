#!/usr/bin/env bash
# Makes the machine ready for the tests: finds every program and header they
# need and installs the Debian packages that are missing, or stops with one
# line per missing package and the command that installs them.
#
#   tools/prerequisites.sh        what `make test` needs (it runs this first)
#   tools/prerequisites.sh --ci   also the fuzz build (clang and its libFuzzer
#                                 runtime), clang-format and Google Benchmark
#
# RUCKPAK_INSTALL (`make test INSTALL=...` sets it):
#   unset  install when running as root, otherwise only report
#   yes    install (through sudo when not root)
#   no     never install, only report
# RUCKPAK_PREREQ_PATH, when set, is searched for the programs instead of PATH
# (to see what the step does on a machine that lacks one).
# With everything present it only looks, and calls no package tool.
set -euo pipefail

mode=test
case "${1:-}" in
  "") ;;
  --ci) mode=ci ;;
  *)
    echo "usage: $0 [--ci]" >&2
    exit 2
    ;;
esac
search_path=${RUCKPAK_PREREQ_PATH:-$PATH}

# The program, then its Debian package.
programs=(
  cmake cmake
  g++ g++
  sz lrzsz
  rz lrzsz
  zip zip
  unzip unzip
  tar tar
  arj arj
  7z p7zip-full
  lha lhasa
  tmux tmux
  python3 python3
  telnet inetutils-telnet
  socat socat
  picocom picocom
  mm multimail
  luit x11-utils
  crashmail crashmail
  groff groff-base
)
if [ "$mode" = ci ]; then
  programs+=(clang++ clang clang-format clang-format)
fi

on_path() {
  local dir
  local IFS=:
  for dir in $search_path; do
    [ -x "${dir:-.}/$1" ] && [ ! -d "${dir:-.}/$1" ] && return 0
  done
  return 1
}

any_file() {
  local f
  for f in "$@"; do
    [ -e "$f" ] && return 0
  done
  return 1
}

# Package -> the programs or files of it that are missing.
declare -A missing_what=()
missing_order=()
missing() {
  if [ -z "${missing_what[$1]+set}" ]; then
    missing_order+=("$1")
    missing_what[$1]=$2
  else
    missing_what[$1]="${missing_what[$1]}, $2"
  fi
}

find_missing() {
  missing_what=()
  missing_order=()
  local i
  for ((i = 0; i < ${#programs[@]}; i += 2)); do
    on_path "${programs[i]}" || missing "${programs[i + 1]}" "${programs[i]}"
  done
  any_file /usr/include/gtest/gtest.h /usr/local/include/gtest/gtest.h ||
    missing libgtest-dev "the GoogleTest headers"
  any_file /usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/local/lib/libgtest.a /usr/lib/*/libgtest.so \
    /usr/local/lib/libgtest.so || missing libgtest-dev "the GoogleTest library"
  if [ "$mode" = ci ]; then
    any_file /usr/include/benchmark/benchmark.h /usr/local/include/benchmark/benchmark.h ||
      missing libbenchmark-dev "the Google Benchmark headers"
    if on_path clang++; then
      # libFuzzer's runtime comes in the package of clang's own version.
      local runtime version
      runtime=$(PATH=$search_path clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)
      if [ ! -e "$runtime" ]; then
        version=$(PATH=$search_path clang++ -dumpversion)
        missing "libclang-rt-${version%%.*}-dev" "the libFuzzer runtime"
      fi
    else
      missing libclang-rt-dev "the libFuzzer runtime"
    fi
  fi
}

report() {
  local package
  for package in "${missing_order[@]}"; do
    printf '  %-18s (%s)\n' "$package" "${missing_what[$package]}"
  done
}

find_missing
if [ ${#missing_order[@]} -eq 0 ]; then exit 0; fi

install=${RUCKPAK_INSTALL:-}
case "$install" in
  yes | no) ;;
  *) install=auto ;;
esac
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  [ "$install" = yes ] && command -v sudo >/dev/null 2>&1 && sudo=(sudo)
  [ "$install" = auto ] && install=no
fi
[ "$install" = auto ] && install=yes
can_install=no
if [ "$install" = yes ] && command -v apt-get >/dev/null 2>&1 && { [ "$(id -u)" -eq 0 ] || [ ${#sudo[@]} -gt 0 ]; }; then
  can_install=yes
fi

if [ "$can_install" = no ]; then
  echo "The tests need packages that are missing:"
  report
  echo "Install them with:"
  echo "  sudo apt-get install -y ${missing_order[*]}"
  if [ "$install" = yes ]; then
    echo "(INSTALL=yes, but apt-get cannot be used here: it needs root, or sudo, and apt-get itself)"
  else
    echo "or let make test install them: make test INSTALL=yes"
  fi
  exit 1
fi

echo "Installing what the tests need:"
report
export DEBIAN_FRONTEND=noninteractive
# Only a package list that does not know a package yet is refreshed.
for package in "${missing_order[@]}"; do
  if ! apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]'; then
    "${sudo[@]}" apt-get update -q
    break
  fi
done
"${sudo[@]}" apt-get install -y -q "${missing_order[@]}"

find_missing
if [ ${#missing_order[@]} -gt 0 ]; then
  echo "Still missing after the installation (is RUCKPAK_PREREQ_PATH or PATH pointing elsewhere?):"
  report
  exit 1
fi
