# The two commands: `make run` starts the program, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SAMPLE := build/sample-machine

.PHONY: run test deps web build-linux build-windows build-sanitizers program sample fuzz clean FORCE

deps:
	@tools/install-deps

# The program's own targets check the packages again only when the list or the lock file changed
# (a check of every package takes seconds); `make deps` checks them always.
DEPS_STAMP := build/deps.stamp
$(DEPS_STAMP): tools/install-deps $(wildcard web/package-lock.json)
	@tools/install-deps
	@mkdir -p $(@D) && touch $@

# The interface is built again only when a file it is made from changed, or the addresses About
# shows (ORVIK_ABOUT_WEBSITE, ORVIK_ABOUT_EMAIL); Vite then reports only warnings and errors.
WEB_INPUTS := $(shell find web/src web/index.html web/package.json web/package-lock.json web/vite.config.ts \
  web/tsconfig.json -type f 2>/dev/null)
WEB_ENV := build/web-build.env

web: $(DEPS_STAMP) dist/index.html

dist/index.html: $(WEB_INPUTS) $(WEB_ENV)
	@if [ -f web/index.html ]; then cd web && npm run --silent build -- --logLevel warn; fi
	@if [ -f $@ ]; then touch $@; fi

$(WEB_ENV): FORCE
	@mkdir -p $(@D)
	@printf 'ORVIK_ABOUT_WEBSITE=%s\nORVIK_ABOUT_EMAIL=%s\nORVIK_UKIJ_DIR=%s\n' \
	  "$$ORVIK_ABOUT_WEBSITE" "$$ORVIK_ABOUT_EMAIL" "$$ORVIK_UKIJ_DIR" > $@.new
	@if cmp -s $@.new $@; then rm $@.new; else mv $@.new $@; fi

FORCE:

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

# Only the program itself: no tests and no benchmarks. The build is configured once (the build
# itself configures again when a build file changed) and says nothing when nothing is to be done.
program: $(DEPS_STAMP) web
	@if [ ! -f build/linux/build.ninja ]; then cmake --preset linux -DORVIK_WERROR=ON >/dev/null; fi
	@set -o pipefail; cmake --build --preset linux -j $(JOBS) --target orvik-cleaner | { grep -v -e '^ninja: no work to do\.$$' -e 'Re-checking globbed directories' || true; }

# The sample machine is made once and then kept, with the settings saved, the cleaning done and
# the folders moved on it; `make sample` makes a fresh one.
$(SAMPLE)/machine.json:
	@tools/make-sample-machine $(SAMPLE)

sample:
	@tools/make-sample-machine $(SAMPLE)

# Without a display the program serves its interface on 127.0.0.1; its first line is the address.
# Ctrl+C is the way to stop it: the program ended by it counts as a clean exit, so make reports
# no failure and exits with 0. The program runs as the terminal's foreground job
# (tools/run-in-foreground): Ctrl+C reaches only it, not make, which would otherwise end itself
# by the signal.
run: program $(SAMPLE)/machine.json
	@trap ':' INT; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ORVIK_MACHINE=$(CURDIR)/$(SAMPLE) tools/run-in-foreground build/linux/orvik-cleaner; \
	else \
	  ORVIK_MACHINE=$(CURDIR)/$(SAMPLE) tools/run-in-foreground bash -c 'set -o pipefail; \
	    build/linux/orvik-cleaner | { read -r address && echo "No display: Orvik Cleaner serves its interface on $$address - open this address in a browser (Ctrl+C stops it)."; cat; }'; \
	fi; \
	status=$$?; if [ $$status -eq 130 ]; then echo; echo "Orvik Cleaner stopped."; exit 0; fi; exit $$status

test: build-linux build-windows build-sanitizers
	@tools/run-tests

clean:
	rm -rf build dist web/dist
