# Wraps CMake for the two everyday commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps build run test test-plain test-asan test-tsan test-stress install bench clean

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	sh scripts/run-demo.sh $(BUILD)

test: deps test-plain test-asan test-tsan

test-plain:
	cmake -S . -B build >/dev/null
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 300

test-asan:
	cmake -S . -B build-asan -DQUILLARY_SANITIZE=address >/dev/null
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout 600

# Qt's libraries are not built for TSan, so this build leaves the window out.
test-tsan:
	cmake -S . -B build-tsan -DQUILLARY_SANITIZE=thread -DQUILLARY_WITH_QT=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 600

# Flakiness hunt: both suites repeated in random order with twice as many
# jobs as cores (nproc follows taskset), stopping a test at its first failure.
REPEAT ?= 10
STRESS_JOBS = $(shell echo $$(( $$(nproc) * 2 )))
test-stress:
	cmake -S . -B build >/dev/null
	cmake --build build -j $(JOBS)
	cmake -S . -B build-tsan -DQUILLARY_SANITIZE=thread -DQUILLARY_WITH_QT=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(STRESS_JOBS) --timeout 600 \
	  --repeat until-fail:$(REPEAT) --schedule-random
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(STRESS_JOBS) --timeout 900 \
	  --repeat until-fail:$(REPEAT) --schedule-random

install: build
	cmake --install $(BUILD)

bench: build
	sh scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf build build-asan build-tsan
