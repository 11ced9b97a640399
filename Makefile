# `make run` builds and starts the app; `make test` builds and runs every test.
# Both install the missing Debian packages first (see scripts/install-deps.sh).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# ccache hits across fresh clones only with a base dir and without the build dir in the hash.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test bench screenshots clean

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake --preset default -B $(BUILD_DIR)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/kelvarin

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --no-tests=error

bench: build
	@for b in $(BUILD_DIR)/bench/kelvarin_*_bench; do echo "== $$b"; $$b; done

# Every screen, wide and narrow, light and dark, to $(BUILD_DIR)/screenshots/<screen>-<width>-<theme>.png.
screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kelvarin_screenshots
	$(BUILD_DIR)/tools/screenshots/kelvarin_screenshots $(BUILD_DIR)/screenshots

clean:
	rm -rf $(BUILD_DIR)
