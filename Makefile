# `make run` builds and starts the app; `make test` builds and runs every test.
# Both install the missing Debian packages first (see scripts/install-deps.sh).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# ccache hits across fresh clones only with a base dir and without the build dir in the hash.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test bench sync-sweep screenshots fuzz clean

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake --preset default -B $(BUILD_DIR)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/kelvarin

# On a private session bus with a throwaway keyring, so that the D-Bus and keyring tests run too.
test: build
	cd $(BUILD_DIR) && bash $(CURDIR)/scripts/with-test-session.sh ctest --output-on-failure -j $(JOBS) --no-tests=error

bench: build
	@for b in $(BUILD_DIR)/bench/kelvarin_*_bench; do echo "== $$b"; $$b; done

# The randomized sync convergence run over many seeds (KELVARIN_SYNC_SEEDS, default 400, from
# KELVARIN_SYNC_SEED_FIRST, default 1000);
# `make test` runs a handful of them.
sync-sweep: build
	QT_QPA_PLATFORM=offscreen TZ=UTC $(BUILD_DIR)/tests/kelvarin_services_tests --gtest_also_run_disabled_tests \
	  --gtest_filter=SyncConvergence.DISABLED_Sweep

# Every screen, wide and narrow, light and dark, to $(BUILD_DIR)/screenshots/<screen>-<width>-<theme>.png.
screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kelvarin_screenshots
	$(BUILD_DIR)/tools/screenshots/kelvarin_screenshots $(BUILD_DIR)/screenshots

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS; new inputs collect in
# $(FUZZ_BUILD_DIR)/corpus, a failing input is saved under $(FUZZ_BUILD_DIR)/artifacts.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := quick_add filter recurrence dates backup csv ics text_list import_pieces sync_reply share_record view_options sync_apply reply_head

fuzz: deps
	@command -v clang++-14 >/dev/null || { echo "make fuzz needs clang: apt-get install clang-14 libclang-rt-14-dev"; exit 1; }
	cmake --preset fuzz -B $(FUZZ_BUILD_DIR)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target kelvarin_fuzz
	@mkdir -p $(FUZZ_BUILD_DIR)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$t; \
	  if $(FUZZ_BUILD_DIR)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	      -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD_DIR)/artifacts/$$t- \
	      $(FUZZ_BUILD_DIR)/corpus/$$t fuzz/corpus/$$t > $(FUZZ_BUILD_DIR)/fuzz_$$t.log 2>&1; then \
	    grep -E 'DONE|^stat::number_of_executed_units' $(FUZZ_BUILD_DIR)/fuzz_$$t.log; \
	  else \
	    tail -40 $(FUZZ_BUILD_DIR)/fuzz_$$t.log; \
	    echo "fuzz_$$t failed: the input is in $(FUZZ_BUILD_DIR)/artifacts"; exit 1; \
	  fi; \
	done

clean:
	rm -rf $(BUILD_DIR)
