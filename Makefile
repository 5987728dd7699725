# Entry points of the project. `make check` is what CI runs.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 20
WERROR := $(if $(CI),ON,OFF)

.PHONY: deps check build demo-programs demo demo-window bench fuzz screenshots clean

deps:
	@bash scripts/install-deps.sh

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, then every
# test. CTest fails when a test fails and when no test ran at all.
check: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKORVAN_SANITIZE=ON -DKORVAN_WERROR=$(WERROR) -DKORVAN_UNITY=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	cd $(DEBUG_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The release build in build/release, in unity batches like the checked
# build. `make build` builds every target there, tests included; the demos
# and the screenshots build only their programs in the same folder, so a
# later `make build` goes on from what they built.
RELEASE_CONFIGURE := cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVAN_WERROR=$(WERROR) -DKORVAN_UNITY=ON
# The programs tools/demo/run-demo.sh runs.
DEMO_PROGRAMS := setup korvan-pack korvan-device

build: deps
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

demo-programs: deps
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(DEMO_PROGRAMS)

# The sample product packed in both versions into build/demo/out/ and run by
# the real setup program over a fresh simulated device in build/demo/device:
# install, update, repair, backup, uninstall, restore, each step checked.
demo: demo-programs
	bash tools/demo/run-demo.sh $(RELEASE_DIR) examples/sample-product build/demo

# The same steps through the wizard in a window on the screen, each walked by
# the sample product's walk file (examples/sample-product/walks/) at a pace
# people can follow (KORVAN_WALK_DELAY milliseconds between steps), over a
# fresh device in build/demo-window/device.
WALK_DELAY ?= 700
demo-window:
	@if [[ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "make demo-window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
	    "make demo runs the demo without one"; \
	  exit 1; \
	fi
	$(MAKE) demo-programs
	KORVAN_SCREEN=window KORVAN_WALK_DELAY=$(WALK_DELAY) \
	  bash tools/demo/run-demo.sh --wizard $(RELEASE_DIR) examples/sample-product build/demo-window

# Pictures of every page and dialog of the wizard (the sample product on a
# fresh simulated device, fixed clock) into docs/screenshots/; the same build
# writes the same bytes.
screenshots: deps
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target korvan-screenshots
	rm -f docs/screenshots/*.png
	$(RELEASE_DIR)/tools/screenshots/korvan-screenshots docs/screenshots

# Release build of the benchmarks; each prints how our code compares with a
# reference library measured in the same run.
bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAN_BENCH=ON \
	  -DKORVAN_TESTS=OFF -DKORVAN_WERROR=$(WERROR)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	for b in $(BENCH_DIR)/bench/*_bench; do "$$b" || exit 1; done

# Clang build of the fuzz targets (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer); each runs FUZZ_SECONDS on its seed corpus in
# fuzz/corpus/<name>/, with inputs up to 64 KiB from the start (libFuzzer
# otherwise lets its length limit grow slowly from the seeds' sizes). New
# inputs it finds are kept in the build folder.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVAN_FUZZ=ON \
	  -DKORVAN_TESTS=OFF -DKORVAN_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	for f in $(FUZZ_DIR)/fuzz/*_fuzz; do \
	  name=$$(basename "$$f" _fuzz); mkdir -p $(FUZZ_DIR)/corpus/$$name; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -len_control=0 -print_final_stats=1 \
	    $(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf build
