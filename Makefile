# Front door: CMake with Ninja does the work; these targets are the commands people type.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all run test bench clean

all:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)

# vandlock works on the current directory: run it in a scratch folder with a sample help file.
run: all
	mkdir -p run
	[ -f run/VANDLOCK.HLP ] || cp vandlock/VANDLOCK.HLP run/VANDLOCK.HLP
	cd run && ../$(BUILD)/bin/vandlock

# The test build is separate and runs under AddressSanitizer and UndefinedBehaviorSanitizer.
test:
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZIB_WERROR=ON -DZIB_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)/test
	cd $(BUILD)/test && ctest --output-on-failure

clean:
	rm -rf $(BUILD)
