# The front door: each target installs what is missing, configures, builds, then runs.
BUILD ?= build
SANITIZE ?=
CMAKE_FLAGS ?=

.PHONY: all setup configure build test package test-package demo bench header asan tsan clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DVELMORA_SANITIZE=$(SANITIZE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

# The package tests need make package first: test-package runs them.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j2 -LE package

# Into dist/: the Debian packages of the library, its development files and
# the tools, the Python wheel and the npm package, both with the library inside.
package: build
	@mkdir -p dist
	@rm -f dist/*.deb dist/*.whl dist/*.tgz
	@cmake --build $(BUILD) --target package binding_packages

# Installs each package somewhere clean (never on the machine) and uses it.
test-package: package
	@ctest --test-dir $(BUILD) --output-on-failure -L package

# Leases a sandbox from the local gateway emulator, end to end.
demo: build
	@examples/run_demo.sh $(BUILD)

bench: build
	@$(BUILD)/bench/velmora_bench --benchmark_min_time=0.5
	@$(BUILD)/bench/velmora_async_bench --benchmark_min_time=0.5
	@$(BUILD)/bench/velmora_json_bench --benchmark_min_time=0.5

# Regenerates the public header from the declarations.
header: build
	@$(BUILD)/velmora_describe header > boundary/include/velmora_sdk.h

# Sanitized builds of the layers that run without the emulator, unoptimized to
# build fast. asan: clang's AddressSanitizer and UndefinedBehaviorSanitizer
# (a leak fails the test) over the unit, abi and integration layers, and each
# fuzz target fuzzing for a few seconds. tsan: ThreadSanitizer over the tests
# that run on more than one thread.
SANITIZED_LAYERS = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_EXAMPLES=OFF \
                   -DVELMORA_BUILD_EMULATOR=OFF -DVELMORA_BUILD_PYTHON=OFF -DVELMORA_BUILD_CLI=OFF -DVELMORA_BUILD_NODE=OFF

asan:
	@scripts/setup.sh clang-16 libclang-rt-16-dev
	@CC=clang-16 CXX=clang++-16 $(MAKE) test BUILD=build-asan SANITIZE=address,undefined CMAKE_FLAGS="$(SANITIZED_LAYERS) -DVELMORA_BUILD_FUZZ=ON -DVELMORA_FUZZ_SMOKE_SECONDS=5"

tsan:
	@$(MAKE) test BUILD=build-tsan SANITIZE=thread CMAKE_FLAGS="$(SANITIZED_LAYERS)"

clean:
	rm -rf build build-asan build-tsan build-fuzz dist
