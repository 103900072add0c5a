# Precompiled headers for the services and the hardware controllers.
#
# Their units parse the same few thousand lines of records (every record's
# field table is a std::tuple built at parse time), the runtime's headers and,
# in the tests, GoogleTest: several seconds a unit before its own code. Those
# headers are compiled once into two precompiled headers, one for libraries
# (position-independent code) and one for the tests (position-independent
# executables, with GoogleTest), and the targets below ZEL_PCH_DIRS reuse
# them. Loading one costs about 1.5 s, so it pays only where most units
# include those headers: measured, the services, the hardware controllers and
# the model's tests compiled in a half to two thirds of the time with it,
# while the route components, the data centre, the helpers and the end-to-end
# tests, which include less of them, compiled slower; they go without.
#
# Only stable headers belong here: a change to any of them rebuilds every
# unit that uses the precompiled header. A unit needs no change to use it; it
# still includes what it uses. A target whose flags do not fit the precompiled
# header (GCC's -Winvalid-pch says so) simply parses the headers itself.
option(TRELLUM_PCH "Precompiled headers for the services and hardware controllers" ON)

set(ZEL_PCH_HEADERS
  <algorithm> <any> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <shared_mutex> <string> <string_view>
  <thread> <tuple> <unordered_map> <variant> <vector>
  [["zel/zel.h"]] [["zel/json.h"]] [["zel/record.h"]]
  [["corvane/common/protocol/binary/byte_io.h"]]
  [["corvane/common/protocol/key/key.h"]]
  [["corvane/common/protocol/model/messages.h"]]
  [["corvane/common/protocol/model/data_change.h"]]
  [["corvane/common/protocol/model/processor.h"]]
  [["corvane/common/protocol/model/panel.h"]]
  [["corvane/common/protocol/model/console.h"]]
  [["corvane/common/protocol/model/device.h"]]
  [["corvane/common/protocol/model/smartscreen.h"]]
  [["corvane/common/protocol/model/media.h"]]
  [["corvane/common/protocol/config/device.h"]]
  [["corvane/plugin/datacenter/api/datacenter.h"]])
set(ZEL_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
# The directories whose targets use them.
set(ZEL_PCH_DIRS corvane/plugin/servicehandler corvane/plugin/hwcontroller corvane/common/protocol/model)

# The providers: targets whose only job is to compile a precompiled header
# with the flags of its users.
function(_zel_pch_provider name pie)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/zelcbb/base/include
    ${PROJECT_SOURCE_DIR}/zelcbb/runtime/include)
  target_link_libraries(${name} PRIVATE Boost::headers)
  if(pie)
    # Compiled as the tests' executables are.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${ZEL_TEST_COMPILE_OPTIONS})
    target_link_libraries(${name} PRIVATE GTest::gmock)
    target_precompile_headers(${name} PRIVATE ${ZEL_PCH_HEADERS} ${ZEL_PCH_TEST_HEADERS})
  else()
    target_precompile_headers(${name} PRIVATE ${ZEL_PCH_HEADERS})
  endif()
endfunction()

function(_zel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zel_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every C++ library and test below ZEL_PCH_DIRS its precompiled header.
# Called once, after every directory has been added.
function(zel_use_precompiled_headers)
  if(NOT TRELLUM_PCH)
    return()
  endif()
  _zel_pch_provider(zel_pch_lib OFF)
  _zel_pch_provider(zel_pch_test ON)
  _zel_targets_below(${PROJECT_SOURCE_DIR} targets)
  list(JOIN ZEL_PCH_DIRS "|" dirs)
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT dir MATCHES "^(${dirs})(/|$)")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(test ${t} ZEL_TEST)
    if(test)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM zel_pch_test)
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM zel_pch_lib)
    endif()
  endforeach()
endfunction()
