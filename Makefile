# make run: set up, build the deliverables, install the agent as a service under Wine and start it.
# make test: set up, build and run every test under Wine.
BUILD ?= build
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)

.PHONY: all setup configure build deliverables test run stop clean

all: build

setup:
	@sh scripts/bootstrap.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Everything: the deliverables, the test programs and tools, the benchmark's floor program.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the three deliverables and what they link: what `make run` needs.
deliverables: configure
	@cmake --build $(BUILD) -j $(JOBS) --target deliverables

# Every failure fails, except a GoogleTest program whose output shows that Wine lost it at its
# start: that test alone runs once more, and the output says so.
test: build
	@scripts/with-wine.sh $(CURDIR)/$(BUILD)/wineprefix scripts/run-tests.sh $(BUILD) $(JOBS)

run: deliverables
	@scripts/run-agent.sh $(CURDIR)/$(BUILD)

stop:
	@scripts/run-agent.sh $(CURDIR)/$(BUILD) stop

clean:
	rm -rf $(BUILD)
