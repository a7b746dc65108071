# Fails when a source folder includes a header from a folder above it. Run as
#   cmake -DSOURCE_DIR=<checkout> -P cmake/check_layers.cmake
# Each folder may include its own headers and those of the folders listed for it; folders not
# listed (tests, benchmarks) may include anything.
cmake_minimum_required(VERSION 3.25)

set(allowed_common    common)
set(allowed_settings  ${allowed_common} settings)
set(allowed_pipeline  ${allowed_settings} pipeline)
set(allowed_crypto    ${allowed_pipeline} crypto)
set(allowed_codec     ${allowed_pipeline} codec)
set(allowed_archive   ${allowed_pipeline} crypto codec archive)
set(allowed_app       ${allowed_archive} app resources)
set(allowed_archiver  ${allowed_archive} archiver)
set(allowed_cli       ${allowed_archiver} cli)
set(layered common settings pipeline crypto codec archive app archiver cli)
set(project_folders posix_win32 resources ${layered} tests benchmarks)

# The folder whose header an include names: its first path element (after any "../"), or for a
# bare name not in the including folder, the folder that holds it (reached through another
# library's include directory). Empty for headers outside the project's folders.
function(included_folder folder include out)
  string(REGEX REPLACE "^(\\.\\./)+" "" include "${include}")
  set(found "")
  if(include MATCHES "/")
    string(REGEX REPLACE "/.*$" "" found "${include}")
  elseif(NOT EXISTS ${SOURCE_DIR}/${folder}/${include})
    foreach(candidate IN LISTS project_folders)
      if(EXISTS ${SOURCE_DIR}/${candidate}/${include})
        set(found ${candidate})
        break()
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(folder IN LISTS layered)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" include "${line}")
      included_folder(${folder} "${include}" target)
      if(target IN_LIST project_folders AND NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        list(APPEND violations "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes from a higher layer:\n  ${text}")
endif()
message(STATUS "include layering holds")
