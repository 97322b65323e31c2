# Velmora: `make run` builds and starts the program in collection/;
# `make test` builds and runs every test. Each installs the missing
# packages it needs (scripts/deps.sh): `make run` and `make install` only
# those of building and running the program, in a build without tests.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_BENCH  ?= build-bench
BUILD_FUZZ   ?= build-fuzz
BUILD_RELEASE?= $(BUILD)/release
BUILD_CLANG  ?= $(BUILD)/clang
BUILD_RUN    ?= $(BUILD)/program
JOBS         ?= $(shell nproc)
CMAKE_FLAGS  ?=
FUZZ_SECONDS ?= 60
# The builds of developers and CI treat warnings as errors; a user's build
# (make run, make install, cmake by hand) does not.
DEV_FLAGS     = -DVLM_WERROR=ON

.PHONY: all build program deps deps-run deps-bench deps-fuzz deps-clang deps-format \
	test test-asan test-release test-clang bench fuzz run install format format-check clean

PREFIX     ?= /usr/local

all: build

deps:
	@sh scripts/deps.sh test
deps-run:
	@sh scripts/deps.sh run
deps-bench:
	@sh scripts/deps.sh bench
deps-fuzz:
	@sh scripts/deps.sh fuzz
deps-clang:
	@sh scripts/deps.sh clang
deps-format:
	@sh scripts/deps.sh format

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DVLM_SANITIZE=ON $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

# The tests built as a user builds for use, and built by clang.
test-release: deps
	cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	ctest --test-dir $(BUILD_RELEASE) --output-on-failure -j $(JOBS)

test-clang: deps deps-clang
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	ctest --test-dir $(BUILD_CLANG) --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DVLM_TESTS=OFF -DVLM_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target store_bench screen_bench card_entry_bench report_bench print_report price_import_data history_bench_data vlmtool
	cd $(BUILD_BENCH) && ./bench/store_bench && ./bench/screen_bench && ./bench/card_entry_bench && ./bench/report_bench
	sh bench/print_bench.sh $(BUILD_BENCH)
	sh bench/import_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/checklist_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/history_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/backup_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/needed_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/details_import_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool
	sh bench/find_bench.sh $(BUILD_BENCH) $(BUILD_BENCH)/vlmtool

# The programs alone: what `make run` and `make install` build.
program: deps-run
	cmake -S . -B $(BUILD_RUN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_RUN) -j $(JOBS)

run: program
	@mkdir -p collection
	cd collection && $(abspath $(BUILD_RUN))/vlm

# Each libFuzzer target for FUZZ_SECONDS, from its seed corpus (clang). The
# targets are listed in fuzz/CMakeLists.txt, which writes their names into
# the build folder.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_TESTS=OFF -DVLM_FUZZ=ON \
	  $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@for t in $$(cat $(BUILD_FUZZ)/fuzz/targets); do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  if ! $(BUILD_FUZZ)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    $(BUILD_FUZZ)/corpus/$$t fuzz/corpus/$$t > $(BUILD_FUZZ)/fuzz_$$t.log 2>&1; then \
	    tail -n 40 $(BUILD_FUZZ)/fuzz_$$t.log; exit 1; \
	  fi; \
	  grep -E '^stat::number_of_executed_units' $(BUILD_FUZZ)/fuzz_$$t.log; \
	done

install: program
	cmake --install $(BUILD_RUN) --prefix $(PREFIX)

# clang-format over the sources (format-check: only says which files differ).
FORMAT_FILES = $(shell find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' | sort)

format: deps-format
	@echo "clang-format -i: $(words $(FORMAT_FILES)) files"
	@clang-format -i $(FORMAT_FILES)

format-check: deps-format
	@echo "clang-format --dry-run: $(words $(FORMAT_FILES)) files"
	@clang-format --dry-run -Werror $(FORMAT_FILES)

# Every build folder; collection/ and bench-data/ are data and stay.
clean:
	rm -rf $(BUILD) $(BUILD_RUN) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_RELEASE) $(BUILD_CLANG)
