# Two entry points: `make run` and `make test`. Everything else is CMake presets.
.PHONY: run test deps

JOBS ?= $(shell nproc)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

deps:
	bash scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target corvane
	./build/release/bin/corvane

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	cd build/dev && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen \
		dbus-run-session -- ctest --output-on-failure -j $(JOBS) --timeout 600
