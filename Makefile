# The project's commands. `make demo` and `make test` are the contract: each
# installs what is missing, builds, then runs the demonstration or every test.
# BUILD names the build folder (helpers and CI may use their own).

BUILD ?= build
JOBS ?= $(shell nproc)
ROOT := $(CURDIR)
PYTHON := /usr/bin/python3
WINE_TEMPLATE := $(ROOT)/$(BUILD)/wine/template
export CORVANE_BUILD := $(ROOT)/$(BUILD)

.PHONY: all setup build build-i686 build-x86_64 build-native build-release dist package prefix check check-format check-shell check-tidy check-size test test-long test-unit test-scenario demo bench format clean

all: build

setup:
	@bash tools/setup.sh

$(BUILD)/%/build.ninja:
	cmake -S . -B $(BUILD)/$* -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-$*.cmake >/dev/null

$(BUILD)/native/build.ninja:
	cmake -S . -B $(BUILD)/native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

build-i686: setup $(BUILD)/i686/build.ninja
	cmake --build $(BUILD)/i686 -j $(JOBS)

build-x86_64: setup $(BUILD)/x86_64/build.ninja
	cmake --build $(BUILD)/x86_64 -j $(JOBS)

build-native: setup $(BUILD)/native/build.ninja
	cmake --build $(BUILD)/native -j $(JOBS)

# The shipped generator: optimised, without the sanitizers of the test build.
$(BUILD)/release/build.ninja:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF >/dev/null

build-release: setup $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target corvane

# The tool, the two prebuilt launchers and the Windows tool side by side, as installed.
dist: build-i686 build-x86_64 build-native build-release
	@mkdir -p $(BUILD)/dist
	@cp $(BUILD)/release/generator/corvane $(BUILD)/i686/launcher/launch/launcher.exe \
	    $(BUILD)/x86_64/launcher/launch/launcher64.exe $(BUILD)/i686/generator/corvane.exe $(BUILD)/dist/

# The release package, named by the project version of CMakeLists.txt (the one the
# generator reports with --version): $(BUILD)/package/corvane-VERSION.tar.gz.
VERSION := $(shell awk '/^project.corvane VERSION / {print $$3}' CMakeLists.txt)

package: dist
	@bash tools/package.sh $(BUILD) $(VERSION)

prefix: setup
	@bash tools/wine-prefix.sh template $(WINE_TEMPLATE)
	@bash tools/wine-prefix.sh clone $(WINE_TEMPLATE) $(ROOT)/$(BUILD)/wine/ctest

build: dist prefix

# The maintainer's checks, run first by make test: formatting (no diff), shellcheck
# on the scripts, clang-tidy on the generator and the portable launcher code (the
# folders' sources that the native build compiles), and the launchers' size and
# import budget. The layer rule is checked by every build (tools/check_layers.py).
TIDY_FOLDERS := generator tests/generator $(addprefix launcher/,base settings archive console runtime service launch)

check: check-format check-shell check-tidy check-size

check-format: setup
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' '*.c') && echo "format: clean"

check-shell: setup
	@shellcheck tools/*.sh tools/wine-run tools/real-runtime-env .ci/run && echo "shellcheck: clean"

check-tidy: build-native
	@JOBS=$(JOBS) bash tools/tidy.sh $(TIDY_FOLDERS)

check-size: dist
	@bash tools/check-launcher-size.sh $(BUILD)/dist

# Every layer, with a closing line that adds them up (tools/run-tests.sh).
test: build check
	@bash tools/run-tests.sh

# The long runs (tests marked "long"): a thousand launches in a row and fifty service
# cycles, side by side (each in a prefix of its own). Slow, so not part of make test;
# CI runs them after it (.ci/run).
test-long: build
	cd $(ROOT) && $(PYTHON) -m pytest -q -p no:cacheprovider -n 2 --long tests/scenario

test-unit: build
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/i686 && WINEPREFIX=$(ROOT)/$(BUILD)/wine/ctest ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/x86_64 && WINEPREFIX=$(ROOT)/$(BUILD)/wine/ctest ctest --output-on-failure -j $(JOBS)

test-scenario: build
	$(PYTHON) -m pytest -q -p no:cacheprovider -n auto tests/scenario

demo: build
	@$(PYTHON) tools/demo.py

# Every benchmark, as ratios against the least each job can cost (bench/run.py);
# BENCH_ARGS picks cases or changes the rounds.
bench: build
	@$(PYTHON) bench/run.py $(BENCH_ARGS)

# Every fuzz target (fuzz/) for FUZZ_SECONDS (default 60) each; fails on any finding.
.PHONY: fuzz
fuzz: setup
	@bash tools/fuzz.sh $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD)
