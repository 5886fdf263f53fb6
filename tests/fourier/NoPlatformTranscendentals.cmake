# Fails when any of LIBRARIES (static libraries) refers to a platform sine,
# cosine, exponential, logarithm or power, in float, double or long double.
set(forbidden
  sin cos tan exp exp2 expm1 log log10 log2 log1p pow sincos)
foreach(lib IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -u --format=posix ${lib}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${lib}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # "name U" (archive member headers end in ':').
    string(REGEX MATCH "^[^ ]+" name "${line}")
    # glibc's versioned and finite-math aliases name the same functions.
    string(REGEX REPLACE "@.*$" "" name "${name}")
    string(REGEX REPLACE "^__(.*)_finite$" "\\1" name "${name}")
    foreach(f IN LISTS forbidden)
      if(name STREQUAL f OR name STREQUAL "${f}f" OR name STREQUAL "${f}l")
        message(FATAL_ERROR "${lib} calls the platform's ${name}: the exact path "
          "must take its transcendental values correctly rounded from MPFR")
      endif()
    endforeach()
  endforeach()
endforeach()
message(STATUS "no platform transcendental in ${LIBRARIES}")
