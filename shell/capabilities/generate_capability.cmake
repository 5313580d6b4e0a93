cmake_minimum_required(VERSION 3.25)
# Turns main.json (the main window's permission set) into C++ data.
#   cmake -DINPUT=main.json -DOUTPUT=main_window_capability.cpp -P generate_capability.cmake
file(READ "${INPUT}" json)

function(cpp_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The elements of a JSON array of strings, as a C++ braced list of string literals.
function(string_list out)
  string(JSON length LENGTH "${json}" ${ARGN})
  set(items "")
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(JSON type TYPE "${json}" ${ARGN} ${i})
      if(NOT type STREQUAL "STRING")
        message(FATAL_ERROR "${INPUT}: ${ARGN} holds a ${type} at ${i}; only strings belong there")
      endif()
      string(JSON item GET "${json}" ${ARGN} ${i})
      cpp_string(literal "${item}")
      list(APPEND items "${literal}")
    endforeach()
  endif()
  list(JOIN items ", " joined)
  set(${out} "{ ${joined} }" PARENT_SCOPE)
endfunction()

string(JSON local GET "${json}" local)
if(local)
  set(local "true")
else()
  set(local "false")
endif()
string_list(windows windows)
string_list(webviews webviews)

set(commands "")
set(seen "")
string(JSON plugin_count LENGTH "${json}" allow)
math(EXPR last_plugin "${plugin_count} - 1")
foreach(p RANGE ${last_plugin})
  string(JSON plugin GET "${json}" allow ${p} plugin)
  string(JSON command_count LENGTH "${json}" allow ${p} commands)
  math(EXPR last_command "${command_count} - 1")
  foreach(c RANGE ${last_command})
    string(JSON command GET "${json}" allow ${p} commands ${c})
    set(key "plugin:${plugin}|${command}")
    if(key IN_LIST seen)
      message(FATAL_ERROR "${INPUT}: ${key} is listed twice")
    endif()
    list(APPEND seen "${key}")
    cpp_string(literal "${key}")
    string(APPEND commands "    ${literal},\n")
  endforeach()
endforeach()

string_list(denied deny)
string_list(fs_allow scopes fs allow)
string_list(fs_deny scopes fs deny)
string_list(opener_allow scopes opener allow)
string_list(plugins plugins)

file(CONFIGURE OUTPUT "${OUTPUT}.tmp" @ONLY CONTENT [=[
// Generated from shell/capabilities/main.json at build time; edit that file instead.
#include "tolvaris/config/capability.h"

#include <string_view>

namespace tolvaris {

namespace {

constexpr std::string_view allowed_keys[] = {
@commands@};

MainWindowCapability build_main_window_capability()
{
    Grant const grant { @local@, @windows@, @webviews@ };
    MainWindowCapability capability;
    capability.allowed.reserve(std::size(allowed_keys));
    for (std::string_view key : allowed_keys)
        capability.allowed.push_back({ std::string(key), grant });
    capability.denied = @denied@;
    capability.fs_allow = @fs_allow@;
    capability.fs_deny = @fs_deny@;
    capability.opener_allow = @opener_allow@;
    capability.plugin_identifiers = @plugins@;
    return capability;
}

}  // namespace

const MainWindowCapability& main_window_capability()
{
    static MainWindowCapability const capability = build_main_window_capability();
    return capability;
}

}  // namespace tolvaris
]=])
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
