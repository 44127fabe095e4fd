# velmar: build, test, demo and benchmark entry points.
#   make demo   set-up, Release build, then run velmar on the example workspace
#   make test   set-up, sanitizer build, then every test
#   make build  Release build only (-O2)
#   make install  Release build, then install bin/velmar into PREFIX (default /usr/local; DESTDIR honoured)
#   make bench  Release build, then every benchmark
#   make fuzz   clang build of the libFuzzer targets (not part of `make test`)
#   make tsan   ThreadSanitizer build and run of the concurrency tests (not part of `make test`)

BUILD_DIR   ?= build/release
TEST_DIR    ?= build/test
FUZZ_DIR    ?= build/fuzz
TSAN_DIR    ?= build/tsan
JOBS        ?= $(shell nproc)
PREFIX      ?= /usr/local
CMAKE       ?= cmake
VELMAR      := $(BUILD_DIR)/bin/velmar

# Where the public SysML v2 release is, when not ../shared/sysml-release
# beside the checkout (read when a build folder is first configured), and
# the standard-library archives to embed, when not its sysml.library.kpar/.
PATH_FLAGS := $(if $(VELMAR_SYSML_RELEASE_DIR),-DVELMAR_SYSML_RELEASE_DIR="$(abspath $(VELMAR_SYSML_RELEASE_DIR))") \
  $(if $(VELMAR_STDLIB_KPAR_DIR),-DVELMAR_STDLIB_KPAR_DIR="$(abspath $(VELMAR_STDLIB_KPAR_DIR))")

# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Let it keep the objects of sources compiled with a precompiled header (the
# test programs': see cmake/VelmarModule.cmake); it cannot see the macros a
# source defines before the header, nor the time macros, inside one.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime

# -g1 keeps file and line in sanitizer reports; -gz compresses the debug
# sections of objects and archives (the syntax tree's template names make
# them several times larger than the code). The undefined-behaviour checks
# leave out null, alignment and object-size: they instrument every member
# access and more than double the compile time of the grammar's templates,
# while the address sanitizer already stops on a null dereference and on
# every out-of-bounds access. Poisoning each block's locals at its end
# (use-after-scope) is left out too: it costs a quarter to a third of the
# compile time of every file, and a dangling reference into a container or
# a string's heap buffer is still caught as a use after free. The code that
# would catch a use of a returned function's locals is left out as well: the
# address sanitizer runs it only when ASAN_OPTIONS asks for
# detect_stack_use_after_return, which `make test` does not, and every
# function with a local array or an addressed local paid for it in size and
# compile time.
SANITIZE_FLAGS := -O1 -g1 -gz -fsanitize=address,undefined -fno-sanitize=null,alignment,object-size \
  -fno-sanitize-recover=undefined -fno-sanitize-address-use-after-scope --param=asan-use-after-return=0 \
  -fno-omit-frame-pointer

.PHONY: all setup build install configure test test-build demo bench fuzz tsan clean

all: build

setup:
	@scripts/setup

# The shipped binary is compiled file by file: batches only pay off for the
# sanitizer build that CI compiles cold, and code layout should not depend on them.
$(BUILD_DIR)/build.ninja:
	$(CMAKE) -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BATCH_BUILD=OFF $(PATH_FLAGS) \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"

build: setup $(BUILD_DIR)/build.ninja
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# The prefix is given when installing, not when configuring, so one build
# folder installs anywhere; DESTDIR, when set, is put in front of it.
install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD_DIR) --prefix "$(PREFIX)"

$(TEST_DIR)/build.ninja:
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DVELMAR_BUILD_BENCH=OFF $(PATH_FLAGS) \
	  -DCMAKE_C_FLAGS_SANITIZE="$(SANITIZE_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_SANITIZE="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
	  -DCMAKE_SHARED_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined"

test-build: setup $(TEST_DIR)/build.ninja
	$(CMAKE) --build $(TEST_DIR) -j $(JOBS)

# The leak check is not told of the thread-local blocks that the dynamic
# loader allocates for a library loaded at run time (the V8 engine's):
# this C library allocates them with malloc, where the sanitizer's tracking
# of them guesses their bounds from a header that is not there, and now and
# then hands the leak check a range of garbage that crashes it after every
# test has passed (one run in thirty to forty of the session tests under
# load). The blocks stay reachable from each thread's own table, which the
# check reads anyway.
TEST_ASAN_OPTIONS := detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0

test: test-build
	cd $(TEST_DIR) && ASAN_OPTIONS=$(TEST_ASAN_OPTIONS) UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(VELMAR)

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.2 || exit 1; done

FUZZ_FLAGS := -O1 -g -fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer
# clang before 19 leaves sized deallocation ("operator delete(p, size)",
# which the JSON value's allocator calls) off unless asked; GCC has it on.
FUZZ_CXX_FLAGS := $(FUZZ_FLAGS) -fsized-deallocation

$(FUZZ_DIR)/build.ninja:
	$(CMAKE) -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVELMAR_BUILD_TESTS=OFF -DVELMAR_BUILD_BENCH=OFF -DVELMAR_BUILD_FUZZ=ON \
	  -DCMAKE_C_FLAGS_FUZZ="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS_FUZZ="$(FUZZ_CXX_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS_FUZZ="-fsanitize=address"

fuzz: setup $(FUZZ_DIR)/build.ninja
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target sysml_parser_fuzzer sysml_sentence_corpus view_data_fuzzer
	$(FUZZ_DIR)/fuzz/sysml_sentence_corpus ../shared/sysml-release $(FUZZ_DIR)/corpus/sentences 2000
	@echo "run: $(FUZZ_DIR)/fuzz/sysml_parser_fuzzer -max_len=65536 -timeout=10 $(FUZZ_DIR)/corpus/sentences ../shared/sysml-release"

# ThreadSanitizer: only the test programs of the concurrent components, which
# link little beyond common (so the tree builds in a minute); ThreadSanitizer
# cannot be combined with the address sanitizer of the test tree. -Wno-tsan
# quiets the note on the fences inside Asio's handler calls, which order
# nothing the runtime's own locks do not already order.
TSAN_FLAGS := -O1 -g1 -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan
TSAN_TESTS := session_actor_test lsp_session_tests

$(TSAN_DIR)/build.ninja:
	$(CMAKE) -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DVELMAR_BUILD_BENCH=OFF $(PATH_FLAGS) \
	  -DCMAKE_C_FLAGS_TSAN="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS_TSAN="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS_TSAN="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS_TSAN="-fsanitize=thread"

tsan: setup $(TSAN_DIR)/build.ninja
	$(CMAKE) --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --output-on-failure -j $(JOBS) -R '^($(subst $(eval) ,|,$(TSAN_TESTS)))(/|$$)' -E 'SessionRelease'

clean:
	rm -rf build
