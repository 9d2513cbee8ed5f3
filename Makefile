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

# Every failure fails, except one Wine itself causes now and then under heavy load (a program
# lost before its first line): that test alone runs once more, and the output says so.
test: build
	@scripts/with-wine.sh $(CURDIR)/$(BUILD)/wineprefix scripts/run-tests.sh $(BUILD) $(JOBS)

run: build
	@scripts/run-agent.sh $(CURDIR)/$(BUILD)

stop:
	@scripts/run-agent.sh $(CURDIR)/$(BUILD) stop

clean:
	rm -rf $(BUILD)
