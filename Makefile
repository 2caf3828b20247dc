# Thin wrapper: `make run` builds the program alone and runs the job on the bundled example data,
# `make test` builds and runs every test.
BUILD ?= build
RUN_BUILD ?= build-run
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run test bench deps deps-program clean

all: $(BUILD)/varandel

# What the program alone needs; the tests and benchmarks need two libraries besides. Each check
# names every missing Debian package at once.
CHECK_PROGRAM = command -v cmake >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	command -v make >/dev/null 2>&1 || missing="$$missing make";
CHECK_TESTS = [ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	[ -f /usr/include/benchmark/benchmark.h ] || missing="$$missing libbenchmark-dev";
REPORT_MISSING = if [ -n "$$missing" ]; then \
	  echo "missing Debian packages:$$missing"; \
	  echo "install them with: apt-get install -y$$missing"; exit 1; \
	fi

deps-program:
	@missing=""; $(CHECK_PROGRAM) $(REPORT_MISSING)

deps:
	@missing=""; $(CHECK_PROGRAM) $(CHECK_TESTS) $(REPORT_MISSING)

$(BUILD)/Makefile: deps CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

$(BUILD)/varandel: $(BUILD)/Makefile FORCE
	cmake --build $(BUILD) -j $(JOBS)

$(RUN_BUILD)/Makefile: deps-program CMakeLists.txt
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=Release -DVARANDEL_TESTS=OFF \
	    -DVARANDEL_BENCH=OFF $(CMAKE_FLAGS)

$(RUN_BUILD)/varandel: $(RUN_BUILD)/Makefile FORCE
	cmake --build $(RUN_BUILD) -j $(JOBS) --target varandel

run: $(RUN_BUILD)/varandel
	@mkdir -p out
	$(RUN_BUILD)/varandel examples/data.txt examples/map.txt out/result.txt out/job.log 1000 4 2 \
	    --report out/report.html --table out/table.tsv
	@echo "report: $(CURDIR)/out/report.html (open it in a web browser)"
	@echo "ranked table: out/table.tsv, result file: out/result.txt, log: out/job.log"

test: $(BUILD)/varandel
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: $(BUILD)/varandel
	$(BUILD)/varandel_bench

clean:
	rm -rf $(BUILD) $(RUN_BUILD) out

FORCE:
