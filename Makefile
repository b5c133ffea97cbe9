# Front door: CMake with Ninja does the work; these targets are the commands people type.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all run test bench clean install uninstall package screenshots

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

# The programs, their manual pages and the sample help file go under PREFIX; DESTDIR, when given,
# is put in front of every installed path (staged installs for packagers).
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes the files the last install put in place, as CMake listed them (without DESTDIR, so give
# the same DESTDIR as to install), and the doc folder once it is empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "$(BUILD)/install_manifest.txt is missing: nothing was installed from $(BUILD)"; exit 1; }
	while IFS= read -r file || [ -n "$$file" ]; do rm -f -- "$(DESTDIR)$$file"; done < $(BUILD)/install_manifest.txt
	sed -n 's|\(/share/doc/zib\)/[^/]*$$|\1|p' $(BUILD)/install_manifest.txt | sort -u | \
	  while IFS= read -r dir; do \
	    if [ -d "$(DESTDIR)$$dir" ]; then rmdir --ignore-fail-on-non-empty "$(DESTDIR)$$dir"; fi; \
	  done

# A Debian package of the same files, $(BUILD)/zib_<version>_<arch>.deb.
package: all
	cmake --build $(BUILD) --target package

# Pictures of the programs' screens for the README, drawn on the headless console.
screenshots: all
	$(BUILD)/bin/zib_screenshots docs/screens vandlock/VANDLOCK.HLP
