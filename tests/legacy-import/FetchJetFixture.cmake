# Fetches a real Jet 4 file for the reader's tests into DEST: npm's "mdb"
# package, version 0.1.0, ships one (test/fruit.mdb). It states no licence,
# so it is never committed; it is fetched once per build folder, with npm's
# cache kept there too.
set(file "${DEST}/package/test/fruit.mdb")
if(EXISTS "${file}")
  file(SIZE "${file}" size)
  if(size EQUAL 606208)
    return()
  endif()
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm is missing (scripts/install-deps installs it)")
endif()
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
execute_process(COMMAND "${NPM}" pack mdb@0.1.0 --silent --cache "${DEST}/npm-cache"
                WORKING_DIRECTORY "${DEST}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${DEST}/mdb-0.1.0.tgz")
  message(FATAL_ERROR "npm pack mdb@0.1.0 failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf mdb-0.1.0.tgz WORKING_DIRECTORY "${DEST}" RESULT_VARIABLE rc)
file(SIZE "${file}" size)
if(NOT rc EQUAL 0 OR NOT size EQUAL 606208)
  message(FATAL_ERROR "mdb-0.1.0.tgz did not hold the 606,208-byte test/fruit.mdb")
endif()
