# velmar: build, test, demo and benchmark entry points.
#   make demo   set-up, Release build, then run velmar on the example workspace
#   make test   set-up, sanitizer build, then every test
#   make build  Release build only (-O2)
#   make bench  Release build, then every benchmark

BUILD_DIR   ?= build/release
TEST_DIR    ?= build/test
JOBS        ?= $(shell nproc)
CMAKE       ?= cmake
VELMAR      := $(BUILD_DIR)/bin/velmar

# Let ccache share results between checkouts in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

SANITIZE_FLAGS := -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

.PHONY: all setup build configure test test-build demo bench clean

all: build

setup:
	@scripts/setup

$(BUILD_DIR)/build.ninja:
	$(CMAKE) -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"

build: setup $(BUILD_DIR)/build.ninja
	$(CMAKE) --build $(BUILD_DIR)

$(TEST_DIR)/build.ninja:
	$(CMAKE) -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
	  -DCMAKE_C_FLAGS_SANITIZE="$(SANITIZE_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_SANITIZE="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
	  -DCMAKE_SHARED_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined"

test-build: setup $(TEST_DIR)/build.ninja
	$(CMAKE) --build $(TEST_DIR)

test: test-build
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(VELMAR)

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.2 || exit 1; done

clean:
	rm -rf build
