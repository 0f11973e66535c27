# Nimbra 2: `make run` builds and starts the program; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
WEB := apps/desktop/web
CMAKE_FLAGS ?=

.PHONY: all bootstrap web configure build run test test-native test-web test-gui bench clean

all: build

bootstrap:
	@scripts/bootstrap

web: bootstrap
	@if [ -f $(WEB)/package.json ]; then cd $(WEB) && npm run --silent build; fi

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: web configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/nimbra

test: build test-native test-web test-gui

test-native:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE gui

# The store layer's tests talk to the real store through the test driver built above.
test-web:
	@if [ -f $(WEB)/package.json ]; then cd $(WEB) && NIMBRA_DRIVER=$(abspath $(BUILD))/bin/nimbra-driver npm test --silent; fi

# Tests that need a display run under a virtual X server.
test-gui:
	@xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(BUILD) --output-on-failure -L gui

bench: build
	@bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
