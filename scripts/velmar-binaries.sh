# The two velmar binaries the compare scripts run, sourced by them (not run
# on its own). NAME is the calling script's name, for its messages.

# after_binary HERE AFTER JOBS NAME: AFTER made absolute (the runs change
# into other folders), or the checkout's Release build when AFTER is empty.
after_binary() {
  local here=$1 after=$2 jobs=$3 name=$4
  if [ -z "$after" ]; then
    make -C "$here" build JOBS="$jobs" >/dev/null
    after=$here/build/release/bin/velmar
  fi
  after=$(realpath "$after")
  [ -x "$after" ] || { echo "$name: $after is not an executable" >&2; exit 2; }
  printf '%s\n' "$after"
}

# revision_binary HERE REVISION WORK RELEASE JOBS NAME: REVISION itself when
# it is an executable file, else the revision built in WORK/before (Release,
# with the shared compiler cache; its build finds the release at RELEASE).
# Exits 2, with the end of the build's log, when the revision does not build.
revision_binary() {
  local here=$1 revision=$2 work=$3 release=$4 jobs=$5 name=$6
  if [ -f "$revision" ] && [ -x "$revision" ]; then
    realpath "$revision"
    return
  fi
  git -C "$here" worktree add --detach "$work/before" "$revision" >/dev/null 2>&1
  cmake -S "$work/before" -B "$work/before/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF \
    -DVELMAR_BUILD_BENCH=OFF -DVELMAR_BATCH_BUILD=OFF -DVELMAR_SYSML_RELEASE_DIR="$release" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  if ! CCACHE_BASEDIR="$work/before" CCACHE_NOHASHDIR=1 cmake --build "$work/before/build" -j "$jobs" --target velmar \
    > "$work/build.log" 2>&1; then
    tail -n 20 "$work/build.log" >&2
    echo "$name: revision $revision does not build" >&2
    exit 2
  fi
  printf '%s\n' "$work/before/build/bin/velmar"
}

# remove_revision_worktree HERE WORK: what revision_binary made, gone.
remove_revision_worktree() {
  if [ -d "$2/before" ]; then git -C "$1" worktree remove --force "$2/before" >/dev/null 2>&1 || true; fi
  rm -rf "$2"
}
