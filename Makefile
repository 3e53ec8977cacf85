# Set-up and everyday commands. `make test` and `make demo` do all set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= OFF
JOBS ?= $(shell nproc)
# Tests at once. The end-to-end tests mostly wait on a browser or a simulated portal, and twice
# the cores runs the suite about a quarter faster, but the portal faults' tests then meet waits
# that a loaded machine can outlast; one per core is what CI runs.
TEST_JOBS ?= $(JOBS)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
WERROR := ON
else
WERROR ?= OFF
endif

.PHONY: all deps configure build test demo package fuzz format format-check clean

all: build

deps:
	./tools/deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DPLUMARO_SANITIZE=$(SANITIZE) -DPLUMARO_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS) --timeout 900

demo: build
	./tools/demo.sh $(BUILD_DIR)

# The Debian package of this build, in $(BUILD_DIR) (plumaro_VERSION_ARCH.deb).
package: build
	cmake --build $(BUILD_DIR) --target package

fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DPLUMARO_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	./tools/fuzz.sh build-fuzz

SOURCES = git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h'

format:
	$(SOURCES) | xargs -0 clang-format -i

# Fails on any source file that is not in the project's style (CI runs it before the tests).
format-check:
	$(SOURCES) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR)
