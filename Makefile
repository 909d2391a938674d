# Wraps CMake for the two everyday commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
DEB_BUILD ?= build-deb
DEB_DIR ?= .

.PHONY: deps build run test test-plain test-asan test-tsan test-stress install deb package-deb bench translations clean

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
# jobs as cores (nproc follows taskset), each test until its first failure;
# the TSan suite runs even when the plain one failed.
REPEAT ?= 10
STRESS_JOBS = $(shell echo $$(( $$(nproc) * 2 )))
test-stress:
	cmake -S . -B build >/dev/null
	cmake --build build -j $(JOBS)
	cmake -S . -B build-tsan -DQUILLARY_SANITIZE=thread -DQUILLARY_WITH_QT=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	@status=0; \
	ctest --test-dir build --output-on-failure -j $(STRESS_JOBS) --timeout 600 \
	  --repeat until-fail:$(REPEAT) --schedule-random || status=1; \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(STRESS_JOBS) --timeout 900 \
	  --repeat until-fail:$(REPEAT) --schedule-random || status=1; \
	exit $$status

install: build
	cmake --install $(BUILD)

# quillary_VERSION_ARCH.deb in DEB_DIR, from a build without the tests. Older
# packages there go, so `apt install ./quillary_*.deb` names one file.
deb: deps package-deb

# Debian's hardening flags (fortify, stack protector, relro and now), given
# with -D: flags taken from the environment would stick in a cached build.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package-deb:
	rm -f $(DEB_BUILD)/quillary_*.deb
	cmake -S . -B $(DEB_BUILD) -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	rm -f $(DEB_DIR)/quillary_*.deb
	cp $(DEB_BUILD)/quillary_*.deb $(DEB_DIR)/

bench: build
	sh scripts/run-benchmarks.sh $(BUILD)

# Brings app/translations/quillary_en.ts up to date with every tr() text
# under app/: new ones come in unfinished, for a translator to fill in, and
# texts no longer in the code go.
translations: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) --target update_translations

clean:
	rm -rf build build-asan build-tsan $(DEB_BUILD) quillary_*.deb
