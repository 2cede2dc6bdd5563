# make run   installs what is missing, builds and opens the Tobrix window
# make test  installs what is missing, builds and runs every test
.PHONY: run test build setup clean

PRESET ?= default
# Each preset's binary folder (CMakePresets.json): build for default, build-NAME for the others.
BUILD_DIR := $(if $(filter default,$(PRESET)),build,build-$(PRESET))

# A fresh clone in another folder reuses what ccache already compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

run: build
	@$(BUILD_DIR)/src/tobrix

test: build
	@bash scripts/test-env.sh ctest --preset $(PRESET)

clean:
	rm -rf $(BUILD_DIR) build-release build-sanitize
