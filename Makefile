# Nimbra 2: `make run` builds and starts the program; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
WEB := apps/desktop/web
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all bootstrap web configure build install package run test test-native test-web test-gui test-soak test-asan test-tsan bench profile-build clean

all: build

bootstrap:
	@scripts/bootstrap

web: bootstrap
	@if [ -f $(WEB)/package.json ]; then cd $(WEB) && npm run --silent build; fi

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: web configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program, its launcher entry and its icons under PREFIX (DESTDIR is honoured).
install: build
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target nimbra
	@cmake --install $(BUILD) --strip

# A Debian package (build/package/*.deb) of what `make install` installs, under /usr, with its run-time
# dependencies computed from the program.
package: build
	@cmake --build $(BUILD) -j $(JOBS) --target nimbra
	@cd $(BUILD) && cpack -G DEB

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
	@xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(BUILD) --output-on-failure -L gui -LE soak

# Display tests that loop to catch a rare fault, run on demand.
test-soak:
	@xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(BUILD) --output-on-failure -L soak

# The native tests under AddressSanitizer (leak detection on) and ThreadSanitizer, each in a build folder of its
# own. The GTK program and its tests are left out (GTK and WebKit are not built with the sanitizer, and their
# own leaks and threads would drown ours), so the gui tests do not run here. Every report any process writes
# lands in <folder>/reports; one report fails the target.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SANITIZED_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_WITH_GTK=OFF -DNIMBRA_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# $(call sanitized_tests,FOLDER,SANITIZER,ENVIRONMENT)
define sanitized_tests
	@cmake -S . -B $(1) $(SANITIZED_CMAKE) -DNIMBRA_SANITIZE=$(2) >/dev/null
	@cmake --build $(1) -j $(JOBS)
	@rm -rf $(1)/reports && mkdir -p $(1)/reports
	@$(3) ctest --test-dir $(1) --output-on-failure -j $(JOBS); status=$$?; \
	  if [ -n "$$(ls -A $(1)/reports)" ]; then cat $(1)/reports/*; echo "sanitizer reports: $(1)/reports"; exit 1; fi; \
	  exit $$status
endef

test-asan: bootstrap
	$(call sanitized_tests,$(ASAN_BUILD),address,ASAN_OPTIONS=detect_leaks=1:log_path=$(CURDIR)/$(ASAN_BUILD)/reports/asan)

test-tsan: bootstrap
	$(call sanitized_tests,$(TSAN_BUILD),thread,TSAN_OPTIONS=second_deadlock_stack=1:suppressions=$(CURDIR)/tools/tsan.supp:log_path=$(CURDIR)/$(TSAN_BUILD)/reports/tsan)

bench: build
	@bench/run $(BUILD)

# The program with its front end built without minifying, in its own folder, for the script profiler
# (bench/profile/run.py), whose samples then name the page's functions.
PROFILE_BUILD ?= build-profile
profile-build: bootstrap
	@cd $(WEB) && npx vite build --minify false --outDir $(abspath $(PROFILE_BUILD))/web >/dev/null
	@cmake -S . -B $(PROFILE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_WEB_DIST=$(abspath $(PROFILE_BUILD))/web $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PROFILE_BUILD) -j $(JOBS) --target nimbra

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(PROFILE_BUILD)
