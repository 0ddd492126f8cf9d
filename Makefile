# The two commands: `make run` starts the program, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test deps web build-linux build-windows build-sanitizers sample fuzz clean

deps:
	@tools/install-deps

web: deps
	@if [ -f web/index.html ]; then cd web && npm run --silent build; fi

# Warnings are errors wherever the Makefile builds, so none can come back unnoticed.
build-linux: deps web
	@cmake --preset linux -DORVIK_WERROR=ON >/dev/null
	@cmake --build --preset linux -j $(JOBS)

build-windows: deps
	@cmake --preset windows -DORVIK_WERROR=ON >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# The unit tests again under AddressSanitizer with UndefinedBehaviorSanitizer, and once more
# under ThreadSanitizer for the threaded work (clang for both).
build-sanitizers: deps web
	@cmake --preset linux-asan >/dev/null
	@cmake --build --preset linux-asan -j $(JOBS)
	@cmake --preset linux-tsan >/dev/null
	@cmake --build --preset linux-tsan -j $(JOBS) --target orvik_unit_tests

# Every fuzz target for FUZZ_SECONDS each (libFuzzer, clang); `make test` replays their seeds.
FUZZ_SECONDS ?= 60
fuzz: deps web
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@tools/run-fuzz $(FUZZ_SECONDS)

sample: build-linux
	@tools/make-sample-machine build/sample-machine

run: build-linux sample
	@ORVIK_MACHINE=$(CURDIR)/build/sample-machine build/linux/orvik-cleaner

test: build-linux build-windows build-sanitizers
	@tools/run-tests

clean:
	rm -rf build dist web/dist
