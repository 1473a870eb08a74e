# Top-level entry. `make run` builds and starts the program; `make test`
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors, and runs every test. Run scripts/install-deps.sh first on a new machine.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/asan
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 600

.PHONY: all build run test test-unit package bench fuzz deps clean screenshots

all: build

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	bash scripts/run-sample.sh $(RELEASE_DIR)/quorvane

# A Debian package of the Release build in build/package (the tests check it).
package: build
	rm -rf build/package
	cd $(RELEASE_DIR) && cpack -G DEB -B $(CURDIR)/build/package
	rm -rf build/package/_CPack_Packages

test: package
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  QV_REQUIRE_FIXTURES=1 ctest --output-on-failure -j $(JOBS)

test-unit:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -L unit -j $(JOBS)

# Renders each window on the sample data (offscreen) into docs/screenshots.
screenshots:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS) --target qv_screenshots
	QT_QPA_PLATFORM=offscreen $(TEST_DIR)/tests/ui/qv_screenshots docs/screenshots

bench:
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bash tests/fixtures/postgres-fixture.sh start $(BENCH_DIR)/postgres
	bash tests/fixtures/mongo-fixtures.sh start $(BENCH_DIR)/mongo bench
	mongo=$$(cat $(BENCH_DIR)/mongo/6.0.port); \
	QV_BENCH_PG_PORT=$$(cat $(BENCH_DIR)/postgres/pg.port) QV_BENCH_MONGO_PORT=$$mongo $(BENCH_DIR)/bench/qv_bench && \
	  $(BENCH_DIR)/bench/qv_mongo_read_memory $$mongo bench small && \
	  $(BENCH_DIR)/bench/qv_mongo_read_memory $$mongo bench million && \
	  $(BENCH_DIR)/bench/qv_convert_memory $$mongo $$(cat $(BENCH_DIR)/postgres/pg.port) small && \
	  $(BENCH_DIR)/bench/qv_convert_memory $$mongo $$(cat $(BENCH_DIR)/postgres/pg.port) million && \
	  /usr/bin/python3 bench/python_baseline.py $$mongo $$(cat $(BENCH_DIR)/postgres/pg.port) && \
	  bash bench/parallel_bench.sh $(BENCH_DIR)/quorvane $$mongo $$(cat $(BENCH_DIR)/postgres/pg.port); \
	  status=$$?; bash tests/fixtures/postgres-fixture.sh stop $(BENCH_DIR)/postgres; \
	  bash tests/fixtures/mongo-fixtures.sh stop $(BENCH_DIR)/mongo; exit $$status

# Runs each fuzz target for FUZZ_SECONDS; findings land in build/fuzz/findings.
fuzz:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQV_BUILD_TESTS=OFF -DQV_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target BsonLoadFuzz JsonReadFuzz CursorReplyFuzz SessionFileFuzz
	mkdir -p $(FUZZ_DIR)/findings $(FUZZ_DIR)/corpus/bson $(FUZZ_DIR)/corpus/json $(FUZZ_DIR)/corpus/cursor \
	  $(FUZZ_DIR)/corpus/session
	bash scripts/fuzz-seeds.sh $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/fuzz/BsonLoadFuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_DIR)/findings/ \
	  $(FUZZ_DIR)/corpus/bson
	$(FUZZ_DIR)/fuzz/JsonReadFuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_DIR)/findings/ \
	  $(FUZZ_DIR)/corpus/json
	$(FUZZ_DIR)/fuzz/CursorReplyFuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_DIR)/findings/ \
	  $(FUZZ_DIR)/corpus/cursor
	$(FUZZ_DIR)/fuzz/SessionFileFuzz -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_DIR)/findings/ \
	  $(FUZZ_DIR)/corpus/session

clean:
	rm -rf build
