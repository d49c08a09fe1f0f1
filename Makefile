# The two set-up commands: `make run` and `make test`. Both install what is
# missing from Debian first, then configure and build.

JOBS ?= $(shell nproc)
TEST_DIR ?= build/test
RUN_DIR ?= build/run
FRAMES ?= 60
# The synthetic game disc `make run` boots on, rebuilt when the builder changes.
DEMO_DIR ?= build/demo
DEMO_DISC := $(DEMO_DIR)/vn-disc1.cue
CMAKE_FLAGS ?=

# Let builds of other checkouts of this tree (CI clones it afresh) reuse the
# compiler cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test build's precompiled header: ccache caches the objects that use it.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: run test bench fuzz fuzz-smoke soak deps build-run build-test clean

deps:
	@bash tools/install-deps.sh

build-run: deps
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF -DVN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RUN_DIR) --target vorlane-nyra -- -j$(JOBS)

$(DEMO_DISC): $(wildcard tools/mkdisc/*.py) src/main/cdrom/game_image.h | deps
	@python3 tools/mkdisc/mkdisc.py --disc 1 --out $(DEMO_DIR) >/dev/null

# `make run DISC=path` runs on the player's own disc image instead. Every field
# frame takes two vertical blanks; the run ends at the frame limit with the
# harness's state line.
# The mod host's files (vn_mods.log, vn_play.log, settings) go to a folder of
# the build, not the source tree.
# The run passes the title as a player does: Start skips the intro movie,
# Start again at the prompt, then the confirm on New game; the first room
# starts 770 vertical blanks in (as tests/mkdisc/headless_run.py counts), and
# FRAMES field frames follow.
TITLE_PADS := --pad-at 492:0x8 --pad-at 496:0 --pad-at 650:0x8 --pad-at 654:0 --pad-at 760:0x4000 --pad-at 764:0
TITLE_BLANKS := 770
run: build-run $(if $(DISC),,$(DEMO_DISC))
	@mkdir -p $(RUN_DIR)/config
	VN_CONFIG_HOME=$(CURDIR)/$(RUN_DIR)/config LUMO_AUDIO_CLOCK=video $(RUN_DIR)/vorlane-nyra --headless --frame-limit $(shell expr $(TITLE_BLANKS) + $(FRAMES) \* 2) $(TITLE_PADS) --disc $(or $(DISC),$(DEMO_DISC))

# The test build is clang's: the sanitizers, and the fuzzing engine's coverage
# in the game's libraries, so that the fuzz programs link the objects the
# tests run (a folder configured with another compiler is configured afresh).
build-test: deps
	@rm -rf $(TEST_DIR)/mkdisc-cache
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
		-DVN_SANITIZE=ON -DVN_WERROR=ON -DVN_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TEST_DIR) -- -j$(JOBS)

# Every test binary runs whole, shuffled, as one CTest entry; the ten slowest
# are listed at the end. A build tree without CTest's own record of the tests'
# times starts from tests/ctest_costs.txt (written by tools/slowest_tests.py
# --costs from a run's report), so the longest tests start first. The
# synthetic discs the tests ask for are made once a run and copied from
# $(TEST_DIR)/mkdisc-cache after that (emptied by build-test before it
# builds: the discs the build makes go through it too).
test: build-test
	@[ -f $(TEST_DIR)/Testing/Temporary/CTestCostData.txt ] || \
		install -D -m 644 tests/ctest_costs.txt $(TEST_DIR)/Testing/Temporary/CTestCostData.txt
	@cd $(TEST_DIR) && status=0; ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		VN_MKDISC_CACHE=$(abspath $(TEST_DIR))/mkdisc-cache ctest --output-on-failure --timeout 1200 -j$(JOBS) --output-junit ctest-report.xml || status=$$?; \
		python3 $(CURDIR)/tools/slowest_tests.py ctest-report.xml 10; exit $$status

# `make fuzz SECONDS=n` builds the test tree, whose fuzzing programs (clang,
# libFuzzer) link the game's instrumented objects, checks that each links one
# definition of everything, then fuzzes every parser of disc data for n
# seconds each (FUZZ_JOBS programs at a time, half the cores by default) and
# prints executions, coverage and findings per program. (`make test` replays
# their committed corpora.)
SECONDS ?= 60
fuzz: build-test
	@cd $(TEST_DIR) && ctest -R '^Links\.OneDefinitionEach$$' --output-on-failure
	@python3 tools/fuzz_campaign.py --build $(TEST_DIR) --seconds $(SECONDS) $(if $(FUZZ_JOBS),--jobs $(FUZZ_JOBS))

# `make fuzz-smoke` (CI runs it after `make test`): every fuzz program of the
# test build fuzzed FUZZ_SMOKE_SECONDS seconds, JOBS at a time. Any finding
# fails it.
FUZZ_SMOKE_SECONDS ?= 4
fuzz-smoke: build-test
	@python3 tools/fuzz_campaign.py --build $(TEST_DIR) --seconds $(FUZZ_SMOKE_SECONDS) --jobs $(JOBS)

# `make soak N=100000 JOBS=n` runs the long randomised tests at their full
# counts (VN_LONG_RUNS=full; the test build runs a few seconds of each), then
# the mutation soak: N cases of seed SEED (from case FIRST), n children at a
# time, each the whole program headless on the synthetic disc with one game
# file damaged; `make soak CASE=k` reruns case k of SEED alone and shows its
# output.
N ?= 1000
SEED ?= 35
soak: build-test
	@$(if $(CASE),,cd $(TEST_DIR) && VN_LONG_RUNS=full ctest -L long --output-on-failure --timeout 7200 -j$(JOBS))
	@$(TEST_DIR)/tests/soak/vn_soak --mkdisc tools/mkdisc/mkdisc.py --work $(TEST_DIR)/soak --seed $(SEED) \
		$(if $(CASE),--case $(CASE),--cases $(N) $(if $(FIRST),--first $(FIRST))) --jobs $(JOBS)

bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build/bench -- -j$(JOBS)
	@echo "benchmarks built in build/bench/bench/ (run each *_bench program)"

clean:
	rm -rf build
