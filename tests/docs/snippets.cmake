# The C snippets of the project's Markdown pages, each with the comment that
# says how it is tested, on the line right before its ```c fence:
#
#   <!-- C snippet NAME: a whole program, run on ARGUMENTS -->
#   <!-- C snippet NAME: wrapped by tests/docs/HARNESS.c, run on ARGUMENTS -->
#
# A whole program is compiled as it stands; a wrapped one is #included by
# the harness, which supplies what the snippet leaves to its reader (a
# loader's own routines, a main) and checks what it gives. ARGUMENTS (paths
# relative to the source tree, separated by spaces) are optional. NAME is
# the test's name and must be unique.
#
# Included at configure time, it defines romfold_read_snippets. Run as a
# script (cmake -DSOURCE=<tree> -P snippets.cmake) it checks that every ```c
# block of the tree's README.md and doc/*.md carries such a comment, and
# fails naming each that does not.

cmake_policy(VERSION 3.25)

# romfold_read_snippets(<page> <source tree> <prefix>): reads <page> and sets,
# in the caller's scope, <prefix>_count and for each snippet I from 1:
# <prefix>_name_I, <prefix>_harness_I (empty for a whole program),
# <prefix>_arguments_I (a list), <prefix>_line_I (the line of its first
# code line) and <prefix>_code_I; and <prefix>_unmarked, a list of the lines
# of ```c fences without the comment.
function(romfold_read_snippets page source prefix)
  file(READ ${page} text)
  set(count 0)
  set(unmarked)
  set(rest "${text}")
  set(consumed 0)  # characters of text before rest
  set(line 1)
  while(TRUE)
    string(FIND "${rest}" "\n```c\n" fence)
    if(fence EQUAL -1)
      break()
    endif()
    # The line before the fence, and the lines up to the code.
    string(SUBSTRING "${rest}" 0 ${fence} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks break_count)
    math(EXPR fence_line "${line} + ${break_count} + 1")
    string(FIND "${before}" "\n" line_start REVERSE)
    math(EXPR line_start "${line_start} + 1")
    string(SUBSTRING "${before}" ${line_start} -1 comment)
    math(EXPR code_start "${fence} + 6")
    string(SUBSTRING "${rest}" ${code_start} -1 after)
    string(FIND "${after}" "```" close)
    if(close EQUAL -1)
      message(FATAL_ERROR "${page}:${fence_line}: a ```c block that is never closed")
    endif()
    string(SUBSTRING "${after}" 0 ${close} code)
    string(REGEX MATCHALL "\n" code_breaks "${code}")
    list(LENGTH code_breaks code_break_count)
    math(EXPR line "${fence_line} + 1 + ${code_break_count}")
    string(SUBSTRING "${after}" ${close} -1 rest)

    if(comment MATCHES
       "^<!-- C snippet ([a-z0-9_]+): (a whole program|wrapped by (tests/docs/[a-z0-9_]+\\.c))(, run on ([^>]*[^ >]))? -->$")
      math(EXPR count "${count} + 1")
      set(${prefix}_name_${count} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set(${prefix}_harness_${count} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_5}")
      set(${prefix}_arguments_${count} "${arguments}" PARENT_SCOPE)
      math(EXPR code_line "${fence_line} + 1")
      set(${prefix}_line_${count} ${code_line} PARENT_SCOPE)
      set(${prefix}_code_${count} "${code}" PARENT_SCOPE)
    else()
      list(APPEND unmarked ${fence_line})
    endif()
  endwhile()
  set(${prefix}_count ${count} PARENT_SCOPE)
  set(${prefix}_unmarked "${unmarked}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  file(GLOB pages ${SOURCE}/doc/*.md)
  set(faults "")
  foreach(page IN ITEMS ${SOURCE}/README.md ${pages})
    romfold_read_snippets(${page} ${SOURCE} snippet)
    file(RELATIVE_PATH name ${SOURCE} ${page})
    foreach(line IN LISTS snippet_unmarked)
      string(APPEND faults "\n  ${name}:${line}: a ```c block without the comment that says how it is tested")
    endforeach()
  endforeach()
  if(NOT faults STREQUAL "")
    message(FATAL_ERROR "C snippets that no test compiles:${faults}")
  endif()
endif()
