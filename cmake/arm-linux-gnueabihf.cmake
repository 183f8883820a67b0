# Cross build for 32-bit ARM Linux with hardware floating point (Debian and
# Raspberry Pi OS armhf), run under qemu-user. Debian's armhf baseline is
# ARMv7 (Raspberry Pi 2 and later, Zero 2 W), not the ARMv6 of a Pi 1 or Zero.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The cross C library first: a Debian multiarch one (libc6:arm64 or :armhf,
# which libssl-dev for the target brings) is another build of glibc than the
# cross loader, and a program that starts a thread then hangs or crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)
