# The usual commands. `make demo` and `make test` do all the set-up a fresh
# Debian 12 machine needs.
SHELL := /bin/bash
BUILD      ?= build
TEST_BUILD ?= build-test
DIST       ?= dist
JOBS       ?= $(shell nproc)

PACKAGES := cmake ninja-build g++ lld pkg-config libgtest-dev libgmock-dev \
            libbenchmark-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev \
            zlib1g-dev openssl lua5.4 libjpeg62-turbo-dev \
            libpng-dev libdw-dev libnvtt-dev libsquish-dev libfreetype-dev libfontconfig-dev \
            fonts-dejavu-core fonts-wqy-microhei time clang-format locales \
            exfatprogs exfat-fuse

.PHONY: deps build install test demo bench bench-build bench-long clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_TESTS=OFF -DKORVEL_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(DIST)

# Line tables are all a sanitizer report needs; full debug information makes
# the test build a fifth slower to compile and link on a small CI machine.
test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON -DKORVEL_TEST_HOOKS=ON -DKORVEL_BENCH=OFF -DKORVEL_FUZZ=OFF -DKORVEL_WERROR=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
	cmake --build $(TEST_BUILD) -j $(JOBS)
	set -o pipefail; cd $(TEST_BUILD) && rm -rf test-reports && \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800 | sh $(CURDIR)/cmake/ctest_lines.sh test-reports

demo: install
	./demo.sh $(DIST)

# The benchmarks are built only here, so `make build` and `make demo` do not
# wait for them. `make bench` runs each shorter, with smaller inputs where a
# script takes a size, so that it ends within minutes on a busy machine;
# `make bench-long` runs them at their full length and size.
bench-build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_TESTS=OFF -DKORVEL_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

bench: bench-build
	./bench/run.sh $(BUILD)

bench-long: bench-build
	./bench/run.sh --long $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(DIST)
