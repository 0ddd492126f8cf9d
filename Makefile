# The two commands: `make run` starts the program, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test deps web build-linux build-windows sample clean

deps:
	@tools/install-deps

web: deps
	@if [ -f web/index.html ]; then cd web && npm run --silent build; fi

build-linux: deps web
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux -j $(JOBS)

build-windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

sample: build-linux
	@tools/make-sample-machine build/sample-machine

run: build-linux sample
	@ORVIK_MACHINE=$(CURDIR)/build/sample-machine build/linux/orvik-cleaner

test: build-linux build-windows
	@tools/run-tests

clean:
	rm -rf build dist web/dist
