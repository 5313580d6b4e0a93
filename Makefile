# make run   builds everything and starts the desktop program against the local stand-in service
# make test  runs every test
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
# ON: development and test build against the local stand-in service (what make run and the
# end-to-end suites need). A release build: make shell STANDIN=OFF BUILD=build-release
STANDIN ?= ON
WEB_MODE := $(if $(filter ON,$(STANDIN)),standin,production)

.PHONY: all deps web shell run test test-web test-backend test-shell test-e2e bench clean

all: shell

deps:
	@scripts/install-deps.sh

web: deps
	cd web && npm run build -- --mode $(WEB_MODE)

shell: deps
	cmake -S . -B $(BUILD) -G Ninja -DTOLVARIS_STANDIN=$(STANDIN)
	cmake --build $(BUILD) -j $(JOBS)

run: shell
	scripts/run.sh

test: deps
	$(MAKE) --no-print-directory test-web test-backend test-shell test-e2e

test-web:
	cd web && npx vitest run

test-backend:
	cd local-backend && npx vitest run

test-shell: shell
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-e2e: shell
	scripts/e2e.sh

bench: shell
	scripts/bench.sh

clean:
	rm -rf $(BUILD) web/build web/.svelte-kit
