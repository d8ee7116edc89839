# Entry points: `make run`, `make test` and `make smoke`. Everything else is CMake presets.
.PHONY: run test smoke deps

JOBS ?= $(shell nproc)
# intercept_tls_get_addr=0: GCC 12's runtime takes a malloc'd thread-local block that happens to start
# 16 bytes into a page for an old glibc's block with a header, records the two words before it as
# a range, and the leak checker's tracer then dies reading that range at exit ("Tracer caught signal
# 11") after the test itself passed. Without the interceptor the blocks are still ordinary heap
# chunks reachable from each thread's descriptor, so leak checking keeps seeing through them.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests and the smoke reach no address outside the machine: no public STUN server for a call.
NO_OUTSIDE_ENV = CORVANE_NO_DEFAULT_STUN=1
# What `make run` builds; the client target pulls in the core library and corvane-peer.
CLIENT_TARGET = corvane
SMOKE_DIR = build/smoke
# What the smoke checks in that tree after the start (scripts/smoke_tests.sh): the test programs it
# runs under valgrind.
SMOKE_TESTS = test_chat_pages test_e2e_first_message test_e2e_forward test_e2e_group_creation

deps:
	bash scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target $(CLIENT_TARGET)
	./build/release/bin/corvane

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	cd build/dev && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen $(NO_OUTSIDE_ENV) \
		dbus-run-session -- ctest --output-on-failure -j $(JOBS) --timeout 300

# The road of `make run` from nothing: the release preset in a fresh build folder, the same target,
# then the client started offscreen against a temporary home and relay (scripts/smoke.sh), then the
# release tree's own checks.
smoke: deps
	rm -rf $(SMOKE_DIR)
	cmake --preset release -B $(SMOKE_DIR)
	cmake --build $(SMOKE_DIR) -j $(JOBS) --target $(CLIENT_TARGET)
	$(NO_OUTSIDE_ENV) bash scripts/smoke.sh $(SMOKE_DIR)
	cmake --build $(SMOKE_DIR) -j $(JOBS) --target $(SMOKE_TESTS)
	$(NO_OUTSIDE_ENV) bash scripts/smoke_tests.sh $(SMOKE_DIR)
