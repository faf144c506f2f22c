# The libraries of the Windows build: static ones that scripts/build-mingw-deps built
# from Debian's source packages into ORVANE_MINGW_PREFIX, and the header-only ones
# through that prefix's folder of links. Every target gets the name the Linux build
# finds under, so the modules' CMakeLists.txt are the same for both builds.
if(NOT ORVANE_MINGW_PREFIX OR NOT EXISTS ${ORVANE_MINGW_PREFIX}/.complete)
  message(FATAL_ERROR "ORVANE_MINGW_PREFIX must name a prefix made by scripts/build-mingw-deps")
endif()
list(APPEND CMAKE_PREFIX_PATH ${ORVANE_MINGW_PREFIX})

# Windows 10 API level: what Boost.Asio and the process layer use.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
include_directories(SYSTEM ${ORVANE_MINGW_PREFIX}/header-only)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED CONFIG)
find_package(fmt REQUIRED CONFIG)
find_package(yaml-cpp REQUIRED CONFIG)
find_package(re2 REQUIRED CONFIG)

add_library(sqlite3 STATIC IMPORTED)
set_target_properties(sqlite3 PROPERTIES IMPORTED_LOCATION ${ORVANE_MINGW_PREFIX}/lib/libsqlite3.a
                                         INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_MINGW_PREFIX}/include)
set(SQLite3_INCLUDE_DIR ${ORVANE_MINGW_PREFIX}/include)
set(SQLite3_LIBRARY ${ORVANE_MINGW_PREFIX}/lib/libsqlite3.a)
find_package(SQLiteCpp REQUIRED CONFIG)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

add_library(PkgConfig::RE2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::RE2 PROPERTIES INTERFACE_LINK_LIBRARIES re2::re2)

set(UTF8PROC_LIBRARY ${ORVANE_MINGW_PREFIX}/lib/libutf8proc.a)
add_library(PkgConfig::UTF8PROC INTERFACE IMPORTED)
set_target_properties(PkgConfig::UTF8PROC PROPERTIES
  INTERFACE_LINK_LIBRARIES ${UTF8PROC_LIBRARY} INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC
  INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_MINGW_PREFIX}/include)

set(ARCHIVE_LIBRARY ${ORVANE_MINGW_PREFIX}/lib/libarchive_static.a)
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a)
add_library(PkgConfig::LIBARCHIVE INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBARCHIVE PROPERTIES
  INTERFACE_LINK_LIBRARIES "${ARCHIVE_LIBRARY};${ZLIB_LIBRARY};bcrypt"
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_INCLUDE_DIRECTORIES ${ORVANE_MINGW_PREFIX}/include)

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")

# The test executables run under Wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)

# orvane.exe, the test executables and the fake program of the tests in one folder:
# a test finds the fake program beside itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
