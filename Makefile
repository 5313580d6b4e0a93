# make run      builds everything and starts the desktop program against the local stand-in service
# make test     runs every test
# make install  builds the release program and installs it (PREFIX, default /usr/local; DESTDIR)
# make package  builds the release program's Debian package
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
# ON: development and test build against the local stand-in service (what make run and the
# end-to-end suites need). A release build: make release (in $(RELEASE_BUILD))
STANDIN ?= ON
WEB_MODE := $(if $(filter ON,$(STANDIN)),standin,production)
# make install, make uninstall and make package work on the release build in a folder of its own.
RELEASE_BUILD ?= build-release
PREFIX ?= /usr/local

.PHONY: all deps web shell run test test-web test-backend test-shell test-e2e test-install bench clean \
	release install uninstall package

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
	$(MAKE) --no-print-directory test-web test-backend test-shell test-e2e test-install

test-web:
	cd web && npx vitest run

test-backend:
	cd local-backend && npx vitest run

test-shell: shell
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-e2e: shell
	scripts/e2e.sh

test-install: shell release
	TOLVARIS_STANDIN_BUILD=$(BUILD) TOLVARIS_RELEASE_BUILD=$(RELEASE_BUILD) node --test tests/install/

# The release program and its icons only (no tests): what install and package need.
release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DTOLVARIS_STANDIN=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target tolvaris tolvaris_icons

install: release
	cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DMANIFEST=$(RELEASE_BUILD)/install_manifest.txt -P shell/packaging/uninstall.cmake

package: release
	cd $(RELEASE_BUILD) && cpack -G DEB

bench: shell
	scripts/bench.sh

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) web/build web/.svelte-kit
