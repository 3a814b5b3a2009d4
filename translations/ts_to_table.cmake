# Makes the command line's table of translated texts from a Qt translation
# file, at build time, so that the .ts stays the one source of every text:
#   cmake -DTS=<file.ts> -DOUT=<file.cpp> -DNAME=<array name> -P ts_to_table.cmake
# Finished translations only (an unfinished, vanished or obsolete one is left
# out, and the English source then shows).

function(ktr_xml_text input output)
  set(text "${input}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&apos;" "'" text "${text}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&#x0a;" "\n" text "${text}")
  string(REPLACE "&#xa;" "\n" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

function(ktr_cxx_literal input output)
  set(text "${input}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  # "??" would start a trigraph in older dialects; split it anyway.
  string(REPLACE "??" "?\" \"?" text "${text}")
  set(${output} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The text between <tag> and </tag> in `element`, or nothing.
function(ktr_element_text element tag output)
  string(FIND "${element}" "<${tag}>" open)
  if(open EQUAL -1)
    set(${output} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "<${tag}>" openLength)
  math(EXPR start "${open} + ${openLength}")
  string(FIND "${element}" "</${tag}>" close)
  math(EXPR length "${close} - ${start}")
  string(SUBSTRING "${element}" ${start} ${length} text)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${TS}" ts)
set(entries "")
set(count 0)
string(FIND "${ts}" "<context>" contextStart)
while(NOT contextStart EQUAL -1)
  string(SUBSTRING "${ts}" ${contextStart} -1 rest)
  string(FIND "${rest}" "</context>" contextEnd)
  string(SUBSTRING "${rest}" 0 ${contextEnd} context)
  math(EXPR next "${contextStart} + ${contextEnd}")
  string(SUBSTRING "${ts}" ${next} -1 ts)

  ktr_element_text("${context}" name contextName)
  ktr_xml_text("${contextName}" contextName)
  ktr_cxx_literal("${contextName}" contextLiteral)
  string(FIND "${context}" "<message" messageStart)
  while(NOT messageStart EQUAL -1)
    string(SUBSTRING "${context}" ${messageStart} -1 context)
    string(FIND "${context}" "</message>" messageEnd)
    string(SUBSTRING "${context}" 0 ${messageEnd} message)
    string(SUBSTRING "${context}" ${messageEnd} -1 context)
    string(FIND "${context}" "<message" messageStart)

    string(FIND "${message}" "numerus=\"yes\"" numerus)
    if(NOT numerus EQUAL -1)
      message(FATAL_ERROR "${TS}: plural forms are not carried into the command line's table")
    endif()
    ktr_element_text("${message}" source source)
    # A finished translation has no type; its element is then plain <translation>.
    ktr_element_text("${message}" translation translation)
    if(translation STREQUAL "")
      continue()
    endif()
    ktr_xml_text("${source}" source)
    ktr_xml_text("${translation}" translation)
    ktr_cxx_literal("${source}" sourceLiteral)
    ktr_cxx_literal("${translation}" translationLiteral)
    string(APPEND entries "    {${contextLiteral}, ${sourceLiteral}, ${translationLiteral}},\n")
    math(EXPR count "${count} + 1")
  endwhile()
  string(FIND "${ts}" "<context>" contextStart)
  if(NOT contextStart EQUAL -1)
    # Past the context just read.
    string(SUBSTRING "${ts}" 1 -1 ts)
    string(FIND "${ts}" "<context>" contextStart)
  endif()
endwhile()

get_filename_component(tsName "${TS}" NAME)
set(table "// Made at build time from translations/${tsName} by translations/ts_to_table.cmake.
#include \"translations/message_table.h\"

namespace translations {

const MessageEntry ${NAME}[] = {
${entries}};
const std::size_t ${NAME}Count = ${count};

} // namespace translations
")
# Written only when it changed, so that nothing is rebuilt for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
  if(previous STREQUAL table)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${table}")
