# The two set-up commands of a fresh machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build test demo fuzz bench clean install prerequisites

# Whether `make test` may install the Debian packages the tests need: empty
# installs them when run as root, yes installs them (through sudo when not
# root), no only says what is missing. See tools/prerequisites.sh.
INSTALL ?=

FUZZ_SECONDS ?= 60

all: build

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUCKPAK_SANITIZE=ON

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# The machine is made ready first, so that a missing program stops the run
# before the build instead of failing tests one by one.
test:
	RUCKPAK_INSTALL="$(INSTALL)" tools/prerequisites.sh
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

prerequisites:
	RUCKPAK_INSTALL="$(INSTALL)" tools/prerequisites.sh

# Only the door and the sample-host builder, optimised and without the
# sanitizers: the first screen comes up in seconds, not after the test suite.
DEMO_BUILD ?= $(BUILD)-demo

demo:
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DRUCKPAK_TESTS=OFF
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target ruckpak ruckpak-samplehost
	rm -rf $(DEMO_BUILD)/demo
	$(DEMO_BUILD)/ruckpak-samplehost $(DEMO_BUILD)/demo --areas 4 --messages 12 --caller "Sample Sysop" --privilege 10
	cd $(DEMO_BUILD)/demo && ../ruckpak /L

install:
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DRUCKPAK_TESTS=OFF
	cmake --build $(BUILD)-release -j $(JOBS) --target ruckpak ruckpak-samplehost
	cmake --install $(BUILD)-release --prefix $(PREFIX)

fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DRUCKPAK_SANITIZE=OFF -DRUCKPAK_BENCH=ON -DRUCKPAK_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS) --target ruckpak ruckpak-bench
	$(BUILD)-bench/ruckpak-bench

clean:
	rm -rf $(BUILD) $(DEMO_BUILD)
