# Every third-party library comes from Debian's packages.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenMP REQUIRED)
find_package(faiss REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)

# OpenCV's DNN module (Debian ships no pkg-config file with libopencv-dnn-dev).
find_path(OPENCV_INCLUDE_DIR opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(_cv core imgproc dnn)
  find_library(OPENCV_${_cv}_LIBRARY opencv_${_cv} REQUIRED)
endforeach()
add_library(dp_opencv INTERFACE)
target_include_directories(dp_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(dp_opencv INTERFACE ${OPENCV_dnn_LIBRARY} ${OPENCV_imgproc_LIBRARY} ${OPENCV_core_LIBRARY})

# The desktop program.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets LinguistTools)

if(DP_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
