# dp_engine_module(<target> [DEPS ...]): a static library of every .cpp in the calling folder.
function(dp_engine_module target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC)
  if(_sources)
    target_sources(${target} PRIVATE ${_sources})
  else()
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(CONFIGURE OUTPUT "${_empty}" CONTENT "// no sources yet\n")
    target_sources(${target} PRIVATE "${_empty}")
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/engine"
                                              "${PROJECT_SOURCE_DIR}/engine/include")
  target_compile_definitions(${target} PUBLIC DP_BUILDING_ENGINE)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# dp_add_tests(LIBS ...): one test program and one ctest entry per *_test.cpp in the calling folder.
function(dp_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" _prefix "${_rel}")
  foreach(_src ${_tests})
    get_filename_component(_stem "${_src}" NAME_WE)
    set(_name "${_prefix}_${_stem}")
    add_executable(${_name} "${_src}")
    target_link_libraries(${_name} PRIVATE dp_test_support GTest::gtest_main GTest::gmock ${ARG_LIBS})
    add_test(NAME ${_name} COMMAND ${_name})
    set_tests_properties(${_name} PROPERTIES TIMEOUT 900 LABELS "${_prefix}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DP_SOURCE_DIR=${PROJECT_SOURCE_DIR};DP_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# dp_models_beside(<target>): copies the descriptor models of models/ into a "models" folder beside the
# target's executable (built into the current binary folder), where the model lookup looks first, so a
# similar-image run finds its model whatever the current folder is.
function(dp_models_beside target)
  file(GLOB _models CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/models/*.onnx")
  set(_copies "")
  foreach(_model ${_models})
    get_filename_component(_name "${_model}" NAME)
    set(_copy "${CMAKE_CURRENT_BINARY_DIR}/models/${_name}")
    add_custom_command(OUTPUT "${_copy}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_model}" "${_copy}"
      DEPENDS "${_model}" VERBATIM)
    list(APPEND _copies "${_copy}")
  endforeach()
  add_custom_target(${target}_models DEPENDS ${_copies})
  add_dependencies(${target} ${target}_models)
endfunction()
