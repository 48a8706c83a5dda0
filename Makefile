# The two set-up commands of a fresh machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build test demo fuzz bench clean install

FUZZ_SECONDS ?= 60

all: build

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUCKPAK_SANITIZE=ON

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only the door and the sample-host builder: the test suite is not needed to
# try the door, and `make test` later reuses what this built.
demo:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target ruckpak ruckpak-samplehost
	rm -rf $(BUILD)/demo
	$(BUILD)/ruckpak-samplehost $(BUILD)/demo --areas 4 --messages 12 --caller "Sample Sysop" --privilege 10
	cd $(BUILD)/demo && ASAN_OPTIONS=detect_leaks=0 ../ruckpak /L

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
	rm -rf $(BUILD)
