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
# bin/ holds the program only; the engine and its V8 go to lib/velmar/.
listed=$(ls -A "$scratch/prefix/bin")
[ "$listed" = "velmar" ] || { echo "installed bin/ holds: $listed"; exit 1; }
# With the engine built, the installed program finds it and runs a generator.
generator="$build_dir/tests/generator_runtime/fixtures/good.wasm"
if [ -e "$build_dir/bin/libvelmar_v8_engine.so" ] && [ -e "$generator" ]; then
  for library in libvelmar_v8_engine.so libnode.so.108; do
    [ -e "$scratch/prefix/lib/velmar/$library" ] || { echo "lib/velmar/$library was not installed"; exit 1; }
  done
  mkdir "$scratch/model"
  printf 'package P { part def A; }\n' >"$scratch/model/m.sysml"
  (cd "$scratch" && "$scratch/prefix/bin/velmar" generate "$generator" model --output "$scratch/out") \
    >"$scratch/log" 2>&1 || { echo "the installed velmar generate failed:"; cat "$scratch/log"; exit 1; }
fi

make -s -C "$source_dir" -o build install BUILD_DIR="$build_dir" PREFIX=/opt/velmar DESTDIR="$scratch/stage" \
  >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
shown=$("$scratch/stage/opt/velmar/bin/velmar" --version)
[ "$shown" = "velmar $version" ] || { echo "staged velmar --version printed: $shown"; exit 1; }
echo ok
