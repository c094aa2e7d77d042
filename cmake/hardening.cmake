# The hardening that Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for what ships: the Linux program and the Windows one.
#   Both:    stack protector on functions with arrays or addresses taken, and
#            fortified string and memory calls (checked against the object's
#            known size), format strings that are not literals refused.
#   Linux:   a position-independent executable, its relocations read-only
#            after start (RELRO) and all bound at start (BIND_NOW), so that
#            none of its function pointers stays writable.
#   Windows: an executable the loader may place anywhere (/DYNAMICBASE), with
#            no code run from data (/NXCOMPAT), and, for the 64-bit one, at
#            any address of the whole space (/HIGHENTROPYVA).
# CMake passes no CPPFLAGS to the compiler, so _FORTIFY_SOURCE is set here.
option(ZARNCPU_HARDENING "Build the program with the distributions' hardening flags" ON)

if(NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()

# The compiler's part, for every library of the program and the program.
function(zarn_hardening target)
  if(NOT ZARNCPU_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  if(NOT WIN32)
    # As Debian's compiler does by default: code for an executable, which
    # CMake's POSITION_INDEPENDENT_CODE would make -fPIC in a library.
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat -Werror=format-security)
  # Fortified calls need optimisation (glibc warns without it): not in
  # Debug builds. Any level the compiler already defines gives way to
  # Debian's.
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(WIN32)
    # mingw's stack protector and fortified calls live in libssp, which the
    # compiler links (statically, as the program is) when the link names
    # the protector: every program that links this library's code.
    target_link_options(${target} INTERFACE -fstack-protector-strong)
  endif()
endfunction()

# The linker's part, for the program that ships.
function(zarn_hardening_link target)
  if(NOT ZARNCPU_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  zarn_hardening(${target})
  if(WIN32)
    target_link_options(${target} PRIVATE -fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
    endif()
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()
