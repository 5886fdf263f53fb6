# Cross-building ORVAKE for aarch64 (Raspberry Pi and similar boards) with
# Debian's multiarch packages: scripts/setup aarch64 installs the compiler,
# the arm64 libraries and the emulator.
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
# moc, rcc and uic come from the host's Qt.
set(QT_HOST_PATH /usr)
# Tests and programs built here run on this machine through user-mode qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static;-L;/)
# Debian packages made here are for arm64.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
