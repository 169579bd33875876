# The libraries of the Windows cross build (`make windows`), as the targets
# that the Linux build gets from find_package and pkg-config. They are the
# static libraries and headers that scripts/windows-deps.sh put under
# TW_WINDOWS_DEPS, and zlib from Debian's libz-mingw-w64-dev. Every program
# links them all statically, so it stands alone beside the system's DLLs.
if(NOT TW_WINDOWS_DEPS)
  message(FATAL_ERROR "TW_WINDOWS_DEPS: the folder of scripts/windows-deps.sh")
endif()
set(TW_DEPS_INCLUDE ${TW_WINDOWS_DEPS}/include)
set(TW_DEPS_LIB ${TW_WINDOWS_DEPS}/lib)

# tw_static(<target> <library file> [DEFS ...] [LIBS ...])
function(tw_static target file)
  cmake_parse_arguments(S "" "" "DEFS;LIBS" ${ARGN})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${file}
    INTERFACE_INCLUDE_DIRECTORIES ${TW_DEPS_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS "${S_DEFS}"
    INTERFACE_LINK_LIBRARIES "${S_LIBS}")
endfunction()

function(tw_headers target)
  cmake_parse_arguments(S "" "" "DEFS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TW_DEPS_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS "${S_DEFS}")
endfunction()

find_library(TW_MINGW_ZLIB NAMES libz.a REQUIRED)
tw_static(ZLIB::ZLIB ${TW_MINGW_ZLIB})
tw_static(CURL::libcurl ${TW_DEPS_LIB}/libcurl.a DEFS CURL_STATICLIB
  LIBS "ZLIB::ZLIB;ws2_32;crypt32;secur32;bcrypt;advapi32")
set(CURL_INCLUDE_DIRS ${TW_DEPS_INCLUDE})
tw_static(LibXml2::LibXml2 ${TW_DEPS_LIB}/libxml2.a DEFS LIBXML_STATIC
  LIBS "ws2_32;bcrypt")
set(LIBXML2_INCLUDE_DIRS ${TW_DEPS_INCLUDE}/libxml2)
tw_static(SQLite::SQLite3 ${TW_DEPS_LIB}/libsqlite3.a)
tw_static(PkgConfig::YAML ${TW_DEPS_LIB}/libyaml.a DEFS YAML_DECLARE_STATIC)
tw_static(PkgConfig::UTF8PROC ${TW_DEPS_LIB}/libutf8proc.a DEFS UTF8PROC_STATIC)
# {fmt} from its headers alone.
tw_headers(fmt::fmt DEFS FMT_HEADER_ONLY=1)
tw_headers(nlohmann_json::nlohmann_json)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

if(TIDEWELL_TESTS)
  tw_static(GTest::gtest ${TW_DEPS_LIB}/libgtest.a)
  tw_static(GTest::gtest_main ${TW_DEPS_LIB}/libgtest_main.a LIBS GTest::gtest)
  tw_static(GTest::gmock ${TW_DEPS_LIB}/libgmock.a LIBS GTest::gtest)
  tw_headers(PkgConfig::HTTPLIB)
  set_property(TARGET PkgConfig::HTTPLIB PROPERTY
    INTERFACE_LINK_LIBRARIES ws2_32 crypt32)
  # cpp-httplib needs Windows 10's API level for its socket calls.
  set_property(TARGET PkgConfig::HTTPLIB PROPERTY
    INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0A00)
  set(HTTPLIB_FOUND TRUE)
endif()

# Unit tests left out of the Windows test binary: they test the POSIX side
# or drive POSIX facilities themselves.
set(TW_POSIX_ONLY_TESTS
  src/base/file_test.cc            # modes, symbolic links, FIFOs, fork
  src/base/process_test.cc         # POSIX processes and signals
  src/config/config_test.cc        # setenv, symbolic links, modes
  src/fsstore/feeds_test.cc        # fork
  src/output/output_test.cc        # fork and pipes
  src/feedsync/feedsync_test.cc    # POSIX sockets
  src/mcp/server_test.cc           # pipes
  src/http/client_test.cc          # setenv, POSIX sockets
  src/http/body_limit_test.cc      # POSIX sockets, /proc
  src/rss/http_client_test.cc      # setenv
)

# Programs that stand alone: the C++ runtime, libgcc and winpthreads linked
# in.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _FILE_OFFSET_BITS=64
  _WIN32_WINNT=0x0A00)
add_link_options(-static $<$<CONFIG:Release>:-s> LINKER:--gc-sections)
