# Front door: CMake with Ninja does the work; these targets are the commands people type.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# ccache, when installed, makes a rebuild of what was compiled before nearly free; nothing needs
# it. Without it the launcher is set empty, so that a build folder forgets one it had.
CCACHE := $(shell command -v ccache 2>/dev/null)
CONFIGURE_LAUNCHER = -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)

# Tests run side by side: most of them wait on tmux, Xvfb or a child process rather than use a
# core. Those that time themselves run alone (RUN_SERIAL in their CMakeLists.txt).
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 + 2 )))

.PHONY: all run check test test-terminals bench clean install uninstall package screenshots \
  test-fresh-machine

# The library and the three programs only: no tests, so no GoogleTest needed. The tests and the
# fuzz targets have builds of their own (make test, make fuzz).
all:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_WERROR=ON -DZIB_TESTS=OFF \
	  $(CONFIGURE_LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD)

# vandlock works on the current directory: run it in a scratch folder with a sample help file.
run: all
	mkdir -p run
	[ -f run/VANDLOCK.HLP ] || cp vandlock/VANDLOCK.HLP run/VANDLOCK.HLP
	cd run && ../$(BUILD)/bin/vandlock

# The test build is separate and runs under AddressSanitizer and UndefinedBehaviorSanitizer. The
# benchmarks are built there too and run once on tiny inputs, so that they keep working. Every
# target that uses the test build configures it the same way.
CONFIGURE_TEST_BUILD = cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZIB_WERROR=ON \
  -DZIB_SANITIZE=ON -DZIB_TESTS=ON -DZIB_BENCH=ON $(CONFIGURE_LAUNCHER) $(CMAKE_FLAGS)

# Every test: unit, fuzz smoke runs, manual pages, the programs in tmux and in real terminal
# emulators, the reliability soaks and races, the benchmarks' smoke runs and the install checks.
test:
	$(CONFIGURE_TEST_BUILD)
	cmake --build $(BUILD)/test
	cd $(BUILD)/test && ctest --output-on-failure -j $(TEST_JOBS)

# The developer's loop: the unit tests, the fuzz targets' smoke runs, the manual pages and the
# quick, deterministic reliability cases (ctest label "check"): no tmux, no emulators, no install,
# no long races. Only what they need is built.
check:
	$(CONFIGURE_TEST_BUILD)
	cmake --build $(BUILD)/test --target zib_check_programs
	cd $(BUILD)/test && ctest --output-on-failure -j $(TEST_JOBS) -L check

# Only the tests in real terminal emulators (xterm, rxvt-unicode, st, kitty, Eterm), each on an Xvfb display of
# its own (make test runs them too). They need the emulators, Xvfb and xdotool: ./setup test
# installs them.
test-terminals:
	$(CONFIGURE_TEST_BUILD)
	cmake --build $(BUILD)/test --target terminal_tests
	cd $(BUILD)/test && ctest --output-on-failure -j $(TEST_JOBS) -L terminals

# Benchmarks, optimised and without sanitizers: the micro-benchmarks, then the programs in a
# pseudo-terminal beside dialog, less, grep, cp and wc in the same rounds. Every figure and goal is
# printed and written to bench/RESULTS.md with the date and the machine. They need Google Benchmark,
# dialog and less, which make installs nothing of: ./setup bench installs them (as root) and runs
# this, and as any other user prints the apt-get line to run.
BENCH_ROUNDS ?= 9

bench:
	@missing=""; for tool in dialog less; do command -v $$tool >/dev/null || missing="$$missing $$tool"; done; \
	  [ -f /usr/include/benchmark/benchmark.h ] || missing="$$missing libbenchmark-dev"; \
	  if [ -n "$$missing" ]; then echo "make bench needs:$$missing (./setup bench installs them)"; exit 1; fi
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_WERROR=ON -DZIB_TESTS=OFF \
	  -DZIB_BENCH=ON $(CONFIGURE_LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target vandlock zibdemo1 zibdemo2 e2e_bench zib_bench
	$(BUILD)/bin/zib_bench --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_color=false \
	  --benchmark_report_aggregates_only=true --benchmark_out=$(BUILD)/bench_micro.txt --benchmark_out_format=console
	$(BUILD)/bin/e2e_bench --rounds $(BENCH_ROUNDS) --micro $(BUILD)/bench_micro.txt --results bench/RESULTS.md

# --one-file-system: an interrupted make test-fresh-machine may leave the host's /dev and /proc
# mounted inside $(BUILD)/fresh-machine, and those must never be deleted.
clean:
	rm -rf --one-file-system $(BUILD)

# The programs (stripped), their manual pages and the sample help file, and for developers the
# headers, libzib.a, the CMake package and zib.pc go under PREFIX; DESTDIR, when given, is put in
# front of every installed path (staged installs for packagers). CMake lists what it installed in
# install_manifest.txt, which `make package` overwrites, so a copy with DESTDIR in front of each
# path is kept for uninstall.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	awk -v destdir="$(DESTDIR)" '{ print destdir $$0 }' $(BUILD)/install_manifest.txt > $(BUILD)/installed_files.txt

# Removes the files the last install put in place, and zib's own folders once they are empty.
uninstall:
	@test -f $(BUILD)/installed_files.txt || { echo "$(BUILD)/installed_files.txt is missing: nothing was installed from $(BUILD)"; exit 1; }
	while IFS= read -r file; do rm -f -- "$$file"; done < $(BUILD)/installed_files.txt
	sed -n 's#\(/share/doc/zib\|/include/zib\|/cmake/zib\)/[^/]*$$#\1#p' $(BUILD)/installed_files.txt | sort -u | \
	  while IFS= read -r dir; do if [ -d "$$dir" ]; then rmdir --ignore-fail-on-non-empty "$$dir"; fi; done
	rm -f $(BUILD)/installed_files.txt

# The same files in two Debian packages: $(BUILD)/zib_<version>_<arch>.deb with the programs and
# $(BUILD)/libzib-dev_<version>_<arch>.deb with what developers build against.
package: all
	cmake --build $(BUILD) --target package

# Pictures of the programs' screens for the README, drawn on the headless console.
screenshots: all
	cmake --build $(BUILD) --target zib_screenshots
	$(BUILD)/bin/zib_screenshots docs/screens vandlock/VANDLOCK.HLP

# Fuzzing with libFuzzer: a clang build of its own, each target run for FUZZ_SECONDS on its seeds
# in fuzz/corpus (new finds are kept in $(BUILD)/fuzz/corpus, crashes in $(BUILD)/fuzz/).
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-14
FUZZ_TARGETS = key_decoder text_file console

.PHONY: fuzz soak races

fuzz:
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DZIB_FUZZ=ON -DZIB_TESTS=OFF $(CONFIGURE_LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD)/fuzz --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@set -e; for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)/fuzz/corpus/$$target; \
	  echo "fuzz: $$target for $(FUZZ_SECONDS) s"; \
	  if ! $(BUILD)/fuzz/bin/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      -artifact_prefix=$(BUILD)/fuzz/$$target- $(BUILD)/fuzz/corpus/$$target fuzz/corpus/$$target \
	      > $(BUILD)/fuzz/$$target.log 2>&1; then \
	    tail -n 40 $(BUILD)/fuzz/$$target.log; echo "fuzz: $$target FAILED (log: $(BUILD)/fuzz/$$target.log)"; exit 1; \
	  fi; \
	  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' $(BUILD)/fuzz/$$target.log; \
	done

# The reliability tests with their full counts: 100,000 keys for each program's soak, 200 kills
# during deletions on a list of 100,000 names, and 50 rounds of SIGTERM and of SIGHUP for each
# program in tmux (ZIB_SOAK_KEYS, ZIB_KILLS, ZIB_KILL_NAMES, ZIB_SIGNAL_ROUNDS override).
ZIB_SOAK_KEYS ?= 100000
ZIB_KILLS ?= 200
ZIB_KILL_NAMES ?= 100000

ZIB_SIGNAL_ROUNDS ?= 50

soak:
	$(CONFIGURE_TEST_BUILD)
	cmake --build $(BUILD)/test --target reliability_tests vandlock_kill_driver signal_e2e_tests
	cd $(BUILD)/test && ASAN_OPTIONS=detect_leaks=0 ZIB_SOAK_KEYS=$(ZIB_SOAK_KEYS) ZIB_KILLS=$(ZIB_KILLS) \
	  ZIB_KILL_NAMES=$(ZIB_KILL_NAMES) ./bin/reliability_tests
	cd $(BUILD)/test && ASAN_OPTIONS=detect_leaks=0 ZIB_SIGNAL_ROUNDS=$(ZIB_SIGNAL_ROUNDS) ./bin/signal_e2e_tests

# The README's two commands on a fresh minimal Debian 12 root (debootstrap, empty package lists,
# chroot), as root; slow (it installs every package and builds everything from nothing), so not in
# CI. The log and a summary go to $(BUILD)/fresh-machine/.
test-fresh-machine:
	tools/test-fresh-machine $(BUILD)/fresh-machine

# The list shared with other processes and other users, with full counts: each race (two
# deletions, two adds, an add against a deletion, script appends against deletions, vandlist
# against vandlock and against itself, writers that append line by line and writers that keep the
# list open, other users' files and links, the protocol's every step against every adversary) for
# ZIB_RACE_ROUNDS rounds on 10 names and ZIB_RACE_BIG_ROUNDS on 100,000 names (the writers that keep
# the list open for ZIB_RACE_BIG_ROUNDS), the hostile-folder and permission cases as root and as
# nobody, and ZIB_SIGNAL_KILLS of each program's caught signals during deletions on a list of
# ZIB_KILL_NAMES names.
ZIB_RACE_ROUNDS ?= 300
ZIB_RACE_BIG_ROUNDS ?= 20
ZIB_SIGNAL_KILLS ?= 300

races:
	$(CONFIGURE_TEST_BUILD)
	cmake --build $(BUILD)/test --target reliability_tests vandlock_kill_driver
	cd $(BUILD)/test && ASAN_OPTIONS=detect_leaks=0 ZIB_RACE_ROUNDS=$(ZIB_RACE_ROUNDS) \
	  ZIB_RACE_BIG_ROUNDS=$(ZIB_RACE_BIG_ROUNDS) ZIB_SIGNAL_KILLS=$(ZIB_SIGNAL_KILLS) \
	  ZIB_KILL_NAMES=$(ZIB_KILL_NAMES) ./bin/reliability_tests \
	  --gtest_filter='ListRaces.*:VandlistRace.*:HostileFolder.*:PermissionFaults.*:KillDuringDeletion.*:List*Steps*:ListAttacks*:ListWriters*'
