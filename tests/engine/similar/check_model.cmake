# Regenerates the descriptor model into the build folder and compares its SHA-256 with the committed file.
# Variables: PYTHON, SOURCE_DIR, OUT.
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/make_model.py" --out "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_model.py failed: ${rc}")
endif()
file(SHA256 "${OUT}" generated)
file(SHA256 "${SOURCE_DIR}/models/model1.onnx" committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "models/model1.onnx differs from what tools/make_model.py writes: ${committed} != ${generated}")
endif()
message(STATUS "model1.onnx sha256 ${committed}")
