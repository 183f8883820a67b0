# Hardening of every binary built here, the released ones above all: the
# flags Debian's dpkg-buildflags gives a package, and the Windows linker's
# counterparts. Included from CMakeLists.txt before the first target.
#   - ELF (Linux): PIE, full RELRO (-z relro -z now, so BIND_NOW), a strong
#     stack protector, stack clash probes, and on x86-64 CET branch markers.
#   - PE (MinGW): ASLR with a 64-bit address space (--dynamicbase,
#     --high-entropy-va) and no executable data (--nxcompat); the stack
#     protector and stack probes as for ELF. -fcf-protection is left out:
#     Windows does not use the branch markers, and this linker cannot mark
#     the image CET-compatible.
#   - Both, in an optimised build without sanitizers: _FORTIFY_SOURCE, 3
#     where the compiler can size objects at run time, else 2. It needs
#     optimisation (glibc warns, and warnings are errors here), and under
#     ASan the sanitizer checks the same calls more closely than the _chk
#     functions would.

include(CheckCXXSourceCompiles)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)

if(WIN32)
  # The stack protector and the _chk functions are MinGW's libssp, which the
  # compiler driver links only when it sees the option.
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat
                   LINKER:--high-entropy-va)
else()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    add_compile_options(-fcf-protection)
  endif()
endif()

if(NOT ARKIVATE_SANITIZE AND NOT ARKIVATE_FUZZ)
  check_cxx_source_compiles([[
#if !defined(__has_builtin)
#error no __has_builtin
#elif !__has_builtin(__builtin_dynamic_object_size)
#error no __builtin_dynamic_object_size
#endif
int main() { return 0; }
]] ARKIVATE_HAVE_DYNAMIC_OBJECT_SIZE)
  if(ARKIVATE_HAVE_DYNAMIC_OBJECT_SIZE)
    set(ARKIVATE_FORTIFY_LEVEL 3)
  else()
    set(ARKIVATE_FORTIFY_LEVEL 2)
  endif()
  # -U first: a level the caller's flags or the compiler's defaults bring
  # would be redefined, and that is a warning.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=${ARKIVATE_FORTIFY_LEVEL}>")
endif()
