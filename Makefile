# The two commands: `make run` starts the program, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SAMPLE := build/sample-machine

.PHONY: run test deps web build-linux build-windows build-sanitizers program sample fuzz clean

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
	@cmake --build --preset linux-tsan -j $(JOBS) --target orvik_threaded_tests

# Every fuzz target for FUZZ_SECONDS each (libFuzzer, clang); `make test` replays their seeds.
FUZZ_SECONDS ?= 60
fuzz: deps web
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@tools/run-fuzz $(FUZZ_SECONDS)

# Only the program itself: no tests and no benchmarks.
program: deps web
	@cmake --preset linux -DORVIK_WERROR=ON >/dev/null
	@cmake --build --preset linux -j $(JOBS) --target orvik-cleaner

# The sample machine is made once and then kept, with the settings saved, the cleaning done and
# the folders moved on it; `make sample` makes a fresh one.
$(SAMPLE)/machine.json:
	@tools/make-sample-machine $(SAMPLE)

sample:
	@tools/make-sample-machine $(SAMPLE)

# Without a display the program serves its interface on 127.0.0.1; its first line is the address.
run: program $(SAMPLE)/machine.json
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ORVIK_MACHINE=$(CURDIR)/$(SAMPLE) build/linux/orvik-cleaner; \
	else \
	  set -o pipefail; ORVIK_MACHINE=$(CURDIR)/$(SAMPLE) build/linux/orvik-cleaner | { \
	    read -r address && echo "No display: Orvik Cleaner serves its interface on $$address - open this address in a browser (Ctrl+C stops it)."; \
	    cat; }; \
	fi

test: build-linux build-windows build-sanitizers
	@tools/run-tests

clean:
	rm -rf build dist web/dist
