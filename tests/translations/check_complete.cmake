# Fails when a text the project adds has no Portuguese translation: lupdate
# reads the sources into a copy of the .ts; every entry it leaves unfinished
# is a text without one (a new text, or one whose English changed).
#   -DLUPDATE=... -DTS=... -DWORK=... -DSOURCES=dir;dir;...
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${TS} NAME)
configure_file(${TS} ${WORK}/${name} COPYONLY)
execute_process(COMMAND ${LUPDATE} -no-obsolete -locations none -extensions cpp,h ${SOURCES} -ts ${WORK}/${name}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed:\n${output}")
endif()
file(READ ${WORK}/${name} updated)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*(<oldsource>[^<]*</oldsource>[ \n]*)?<translation type=\"unfinished\"" unfinished "${updated}")
list(LENGTH unfinished count)
if(count GREATER 0)
  string(REPLACE ";" "\n" listed "${unfinished}")
  message(FATAL_ERROR "${count} text(s) without a Portuguese translation in ${name}:\n${listed}")
endif()
message(STATUS "every text has its Portuguese translation")
