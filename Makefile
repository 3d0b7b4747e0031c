# Convenience entry points; everything real lives in CMake.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# More cache settings for the configure, e.g. CMAKE_FLAGS=-DZOLT_VECTORS_DIR=/path/to/vectors
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

# Every tool is installed by deps, so this configure requires them all: no test or benchmark is
# left out without notice.
configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZOLT_REQUIRE_ALL=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/src/app/zolt-simulator

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Every speed and memory figure, on an optimised build of its own: the instruction step, the run
# loop against a minimal interpreter on the program mix, one tick
# of the panel offscreen, the reload of a watched source after a save (offscreen), the run cadence
# and CPU share and the start-up in a real window (Xvfb),
# also with a memory image on the command line; the size and cost of the loader's source map;
# zolt-asm's whole process beside xa and ca65 + ld65, and its peak memory on large sources; last,
# each tool beside its Debian peer (sim65, da65, xa).
XVFB = xvfb-run -a -s "-screen 0 1024x768x24"
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZOLT_BUILD_TESTS=OFF -DZOLT_REQUIRE_ALL=ON
	cmake --build build-release -j $(JOBS)
	./build-release/bench/core_bench
	./build-release/bench/asm_bench
	./build-release/bench/load_measure
	./build-release/bench/run_measure
	./build-release/bench/run_speed
	./build-release/bench/grading_measure
	./build-release/bench/lsp_measure
	./build-release/bench/dap_measure
	QT_QPA_PLATFORM=offscreen ./build-release/bench/panel_bench
	QT_QPA_PLATFORM=offscreen ./build-release/bench/reload_measure 40
	$(XVFB) ./build-release/bench/panel_measure cadence
	$(XVFB) ./build-release/bench/panel_measure cpu
	$(XVFB) ./build-release/bench/startup_measure ./build-release/src/app/zolt-simulator 10 \
	  ./build-release/bench/startup_floor ./build-release/examples/CHASER.ZLT
	./build-release/bench/asm_measure
	./build-release/bench/peers_measure

clean:
	rm -rf $(BUILD_DIR) build-release build-asan build-plain
