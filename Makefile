# make run: set up, build, install the agent as a service under Wine and start it.
# make test: set up, build and run every test under Wine.
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)

.PHONY: all setup build test run stop clean

all: build

setup:
	@sh scripts/bootstrap.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# A test that fails is run once more: under heavy parallel load a Wine process very rarely dies
# at start-up before the test's first line; a real fault fails both times.
test: build
	@scripts/with-wine.sh $(CURDIR)/$(BUILD)/wineprefix \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

run: build
	@scripts/run-agent.sh $(CURDIR)/$(BUILD)

stop:
	@scripts/run-agent.sh $(CURDIR)/$(BUILD) stop

clean:
	rm -rf $(BUILD)
