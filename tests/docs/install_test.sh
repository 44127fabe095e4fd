#!/bin/sh
# `make install` into an empty prefix, and under DESTDIR, then the
# installed binary's --version. The install step alone is run (`-o build`
# keeps make from building the Release tree): it installs the binary of
# the build folder given.
#
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION
set -eu
source_dir=$1
build_dir=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make -s -C "$source_dir" -o build install BUILD_DIR="$build_dir" PREFIX="$scratch/prefix" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; exit 1; }
shown=$("$scratch/prefix/bin/velmar" --version)
[ "$shown" = "velmar $version" ] || { echo "installed velmar --version printed: $shown"; exit 1; }

make -s -C "$source_dir" -o build install BUILD_DIR="$build_dir" PREFIX=/opt/velmar DESTDIR="$scratch/stage" \
  >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
shown=$("$scratch/stage/opt/velmar/bin/velmar" --version)
[ "$shown" = "velmar $version" ] || { echo "staged velmar --version printed: $shown"; exit 1; }
echo ok
