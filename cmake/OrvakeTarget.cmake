# Per-target settings shared by every ORVAKE target: C++20, warnings, and the
# sanitizers when ORVAKE_SANITIZE is on. Nothing here touches global flags.
function(orvake_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ORVAKE_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Numeric code must round every stored value exactly as written: no fused
# multiply-add contraction.
function(orvake_numeric_target target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

# A GoogleTest executable registered with CTest. Extra arguments are sources;
# link libraries are added by the caller.
function(orvake_add_gtest target)
  add_executable(${target} ${ARGN})
  orvake_target_defaults(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Adds every folder below the current one that holds a CMakeLists.txt: one
# folder per module under tests/ and bench/.
function(orvake_add_module_folders)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
