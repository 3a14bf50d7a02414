# Writes a CTest file that runs a build's tests (cross-built, run through Wine) in
# parallel pieces: the waits of Wine's process starts, not the processor, bound them.
#   cmake -DBUILD=<build folder> -DOUT=<folder> -DSHARDS=<n> -DFILTER=<gtest filter>
#         -DGAME_STARTERS=<program>:<gtest pattern> -P scripts/wine_tests.cmake
#   ctest --test-dir <folder> -j <n>
# Every test keeps its command, folder, environment and pass/fail properties. FILTER
# (a gtest negative pattern list, "A.b:C.*") is left out of every program.
# Programs under the lock "game_process" look for the game's process, and the cases
# in GAME_STARTERS start stand-ins for it: those cases run first, beside the programs
# that do not look; the rest of each such program then runs in SHARDS pieces at once
# (gtest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), none of them while a stand-in runs.
# Without the measured times of an earlier run, CTest starts the tests by COST: the
# game check's cases, then those pieces (the longest programs), then the others.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD OUT SHARDS GAME_STARTERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wine_tests.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD} --show-only=json-v1
                OUTPUT_VARIABLE json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wine_tests.cmake: ctest cannot list the tests of ${BUILD}")
endif()

string(REPLACE ":" ";" starter "${GAME_STARTERS}")
list(GET starter 0 starter_program)
list(GET starter 1 starter_cases)
set(starter_test "${starter_program}/game")

# A CMake bracket argument holding `text` as it is.
function(quoted out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

set(lines "")
# add_test and set_tests_properties for one piece of a test: `gtest_filter` joins
# the program's environment; `extra` are further property arguments.
macro(emit piece gtest_filter extra)
  quoted(qname "${piece}")
  set(args "")
  foreach(word IN LISTS command)
    quoted(q "${word}")
    string(APPEND args " ${q}")
  endforeach()
  string(APPEND lines "add_test(${qname}${args})\n")
  set(env ${environment})
  if(NOT "${gtest_filter}" STREQUAL "")
    list(APPEND env "GTEST_FILTER=${gtest_filter}")
  endif()
  list(JOIN env ";" env)
  quoted(qenv "${env}")
  string(APPEND lines "set_tests_properties(${qname} PROPERTIES ENVIRONMENT ${qenv}${props} ${extra})\n")
endmacro()

string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON words LENGTH "${json}" tests ${i} command)
  math(EXPR lastWord "${words} - 1")
  set(command "")
  foreach(w RANGE ${lastWord})
    string(JSON word GET "${json}" tests ${i} command ${w})
    list(APPEND command "${word}")
  endforeach()

  set(environment "")
  set(props "")
  set(game FALSE)
  string(JSON nprops ERROR_VARIABLE none LENGTH "${json}" tests ${i} properties)
  if(nprops GREATER 0)
    math(EXPR lastProp "${nprops} - 1")
    foreach(p RANGE ${lastProp})
      string(JSON pname GET "${json}" tests ${i} properties ${p} name)
      string(JSON ptype TYPE "${json}" tests ${i} properties ${p} value)
      set(pvalue "")
      if(ptype STREQUAL "ARRAY")
        string(JSON n LENGTH "${json}" tests ${i} properties ${p} value)
        math(EXPR lastValue "${n} - 1")
        foreach(v RANGE ${lastValue})
          string(JSON item GET "${json}" tests ${i} properties ${p} value ${v})
          list(APPEND pvalue "${item}")
        endforeach()
      else()
        string(JSON pvalue GET "${json}" tests ${i} properties ${p} value)
      endif()
      if(pname STREQUAL "ENVIRONMENT")
        set(environment "${pvalue}")
      elseif(pname STREQUAL "RESOURCE_LOCK" AND "game_process" IN_LIST pvalue)
        set(game TRUE)
      else()
        list(JOIN pvalue ";" pvalue)
        quoted(q "${pvalue}")
        string(APPEND props " ${pname} ${q}")
      endif()
    endforeach()
  endif()

  set(keep "")
  if(FILTER)
    set(keep "-${FILTER}")
  endif()
  if(NOT game)
    emit("${name}" "${keep}" "")
    continue()
  endif()
  set(rest "${keep}")
  if(name STREQUAL starter_program)
    if(FILTER)
      emit("${starter_test}" "${starter_cases}-${FILTER}" "COST 1000")
      set(rest "-${starter_cases}:${FILTER}")
    else()
      emit("${starter_test}" "${starter_cases}" "COST 1000")
      set(rest "-${starter_cases}")
    endif()
  endif()
  math(EXPR lastShard "${SHARDS} - 1")
  foreach(s RANGE ${lastShard})
    list(APPEND environment "GTEST_TOTAL_SHARDS=${SHARDS}" "GTEST_SHARD_INDEX=${s}")
    emit("${name}/${s}" "${rest}" "DEPENDS ${starter_test} COST 100")
    list(REMOVE_AT environment -1 -2)
  endforeach()
endforeach()

file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/CTestTestfile.cmake "# Written by scripts/wine_tests.cmake from ${BUILD}\n${lines}")
